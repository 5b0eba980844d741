/*
 * Saves signal dispositions on construction and puts them back in Restore; process-wide flags
 * record that some object holds them and that a resize awaits TakeResize.
 */
#include "host/console/console_signals.h"

namespace quorvel::host::console {

namespace {

volatile sig_atomic_t g_resized = 0;
bool g_held = false;

void NoteResize(int) { g_resized = 1; }

void Install(int signal_number, void (*handler)(int), struct sigaction& saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume, but poll still returns with EINTR, so a resize wakes it.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &saved);
}

}  // namespace

ConsoleSignals::ConsoleSignals(bool note_resize) {
  if (g_held) return;
  g_held = true;
  held_ = true;
  note_resize_ = note_resize;
  Install(SIGINT, SIG_IGN, saved_interrupt_);
  Install(SIGPIPE, SIG_IGN, saved_broken_pipe_);
  sigaction(SIGTSTP, nullptr, &saved_stop_);
  if (note_resize_) {
    g_resized = 0;
    Install(SIGWINCH, NoteResize, saved_resize_);
  }
}

void ConsoleSignals::Restore() {
  // An object that took nothing has only zeroed saved dispositions, which would overwrite the
  // holder's.
  if (!held_) return;
  held_ = false;
  if (note_resize_) sigaction(SIGWINCH, &saved_resize_, nullptr);
  sigaction(SIGTSTP, &saved_stop_, nullptr);
  sigaction(SIGPIPE, &saved_broken_pipe_, nullptr);
  sigaction(SIGINT, &saved_interrupt_, nullptr);
  g_resized = 0;
  g_held = false;
}

bool ConsoleSignals::TakeResize() {
  if (g_resized == 0) return false;
  // Several resizes before this call count as one.
  g_resized = 0;
  return true;
}

}  // namespace quorvel::host::console
