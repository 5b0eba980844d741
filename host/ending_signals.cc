#include "host/ending_signals.h"

#include <signal.h>

#include <array>

#include "host/saved_terminal_settings.h"

namespace quorvel::host {
namespace {

constexpr std::array<int, 7> kEndingSignals{SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

// Gives the terminals back, then lets the signal end the process as it would have.
void GiveBackAndEnd(int signal_number) {
  RestoreTerminalSettings();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked while this handler runs; delivered, with the default action, when it returns.
  // A fault (SIGSEGV, SIGBUS, SIGFPE) also comes again from the faulting instruction.
  raise(signal_number);
}

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

void InstallEndingSignals() {
  // One handler at a time: a second ending signal waits until the first one's give-back is
  // done, and then meets the default action.
  struct sigaction action {};
  action.sa_handler = GiveBackAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(signal_number, nullptr, &now) != 0 || !IsDefault(now)) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace quorvel::host
