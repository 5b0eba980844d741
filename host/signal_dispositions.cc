#include "host/signal_dispositions.h"

#include <signal.h>

namespace quorvel::host {
namespace {

void SetHandler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void CatchSignal(int signal_number, void (*handler)(int), Interrupted interrupted) {
  SetHandler(signal_number, handler, interrupted == Interrupted::Restarts ? SA_RESTART : 0);
}

void IgnoreSignal(int signal_number) { SetHandler(signal_number, SIG_IGN, 0); }

}  // namespace quorvel::host
