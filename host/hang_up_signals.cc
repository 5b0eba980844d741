#include "host/hang_up_signals.h"

#include <signal.h>

namespace quorvel::host {
namespace {

volatile sig_atomic_t hang_up_signalled = 0;

void NoteHangUp(int /*signal_number*/) { hang_up_signalled = 1; }

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallHangUpSignals() {
  Handle(SIGHUP, NoteHangUp);
  Handle(SIGTERM, NoteHangUp);
  Handle(SIGPIPE, SIG_IGN);
}

bool HangUpSignalled() { return hang_up_signalled != 0; }

void SetHangUpSignalledForTest(bool signalled) { hang_up_signalled = signalled ? 1 : 0; }

}  // namespace quorvel::host
