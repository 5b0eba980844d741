/*
 * Carries window resizes from signal handler to console through one flag, and reinstates SIGTSTP's
 * saved action once.
 */
#include "host/console/console_signals.h"

namespace quorvel::host::console {
namespace {

volatile sig_atomic_t g_resized = 0;

}  // namespace

void NoteWindowResize(int /*signal_number*/) { g_resized = 1; }

bool TakeWindowResize() {
  if (g_resized == 0) return false;
  // Several resizes before this call count as one.
  g_resized = 0;
  return true;
}

// The null action only queries; if that fails, Restore does nothing.
KeptStopDisposition::KeptStopDisposition() { kept_ = sigaction(SIGTSTP, nullptr, &found_) == 0; }

void KeptStopDisposition::Restore() {
  if (!kept_) return;
  kept_ = false;
  sigaction(SIGTSTP, &found_, nullptr);
}

}  // namespace quorvel::host::console
