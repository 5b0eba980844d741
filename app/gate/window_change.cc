/*
 * The handler only sets a flag, and the sleep mask built here lets SIGWINCH through to it.
 * TakeWindowChange reads and clears that flag, so several changes before one look count as one.
 */
#include "app/gate/window_change.h"

#include <signal.h>

#include <optional>

#include "host/hang_up_signals.h"
#include "host/signal_dispositions.h"

namespace quorvel::app::gate {
namespace {

volatile sig_atomic_t window_changed = 0;

void NoteWindowChange(int /*signal_number*/) { window_changed = 1; }

}  // namespace

void InstallWindowChangeSignal() {
  sigset_t change;
  sigemptyset(&change);
  sigaddset(&change, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &change, nullptr);
  host::CatchSignal(SIGWINCH, NoteWindowChange, host::Interrupted::Fails);
}

sigset_t WindowChangeSleepMask() {
  sigset_t mask;
  if (const std::optional<sigset_t> hang_up = host::HangUpSleepMask()) {
    mask = *hang_up;
  } else {
    // With a null new set, pthread_sigmask changes nothing and just gives the mask in force.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  }
  sigdelset(&mask, SIGWINCH);
  return mask;
}

bool TakeWindowChange() {
  if (window_changed == 0) return false;
  window_changed = 0;
  return true;
}

}  // namespace quorvel::app::gate
