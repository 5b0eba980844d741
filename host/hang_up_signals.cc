/*
 * Turns SIGHUP and SIGTERM into one flag to be polled, and keeps the mask under which a sleep lets
 * them in.
 */
#include "host/hang_up_signals.h"

#include <signal.h>

#include "host/signal_dispositions.h"

namespace quorvel::host {
namespace {

// Set inside a signal handler, hence the type; it stays set until the test setter clears it.
volatile sig_atomic_t hang_up_signalled = 0;
bool installed = false;
sigset_t sleep_mask;

void NoteHangUp(int /*signal_number*/) { hang_up_signalled = 1; }

}  // namespace

void InstallHangUpSignals() {
  if (installed) return;
  sigset_t hang_up;
  sigemptyset(&hang_up);
  sigaddset(&hang_up, SIGHUP);
  sigaddset(&hang_up, SIGTERM);
  // Blocked before the handlers are in place, so none is taken outside a sleep.
  sigset_t found;
  pthread_sigmask(SIG_BLOCK, &hang_up, &found);
  CatchSignal(SIGHUP, NoteHangUp, Interrupted::Fails);
  CatchSignal(SIGTERM, NoteHangUp, Interrupted::Fails);
  // Other signals blocked at installation stay blocked during sleeps; these two are let through
  // even if they were blocked already.
  sleep_mask = found;
  sigdelset(&sleep_mask, SIGHUP);
  sigdelset(&sleep_mask, SIGTERM);
  installed = true;
}

std::optional<sigset_t> HangUpSleepMask() {
  if (!installed) return std::nullopt;
  return sleep_mask;
}

bool HangUpSignalled() { return hang_up_signalled != 0; }

void SetHangUpSignalledForTest(bool signalled) { hang_up_signalled = signalled ? 1 : 0; }

}  // namespace quorvel::host
