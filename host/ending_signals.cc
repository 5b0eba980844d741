#include "host/ending_signals.h"

#include <signal.h>

#include <array>

#include "host/saved_terminal_settings.h"

namespace quorvel::host {
namespace {

// Those below SIGRTMIN, which is known only when the program runs (the C library keeps
// the first real-time signals for itself).
constexpr std::array<int, 22> kEndingSignals{
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// Gives the terminals back, then lets the signal end the process as it would have.
void GiveBackAndEnd(int signal_number) {
  RestoreTerminalSettings();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked while this handler runs; delivered, with the default action, when it returns.
  // A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) also comes again from the faulting
  // instruction.
  raise(signal_number);
}

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void TakeIfDefault(int signal_number, const struct sigaction& action) {
  struct sigaction now {};
  if (sigaction(signal_number, nullptr, &now) != 0 || !IsDefault(now)) return;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallEndingSignals() {
  // Every signal held back while the handler runs, so that the give-back is done whole
  // before anything else is taken.
  struct sigaction action {};
  action.sa_handler = GiveBackAndEnd;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kEndingSignals) TakeIfDefault(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    TakeIfDefault(signal_number, action);
  }
}

}  // namespace quorvel::host
