// The signals the console takes over while it runs.
//
// - SIGINT and SIGPIPE are ignored: Ctrl-C at a controlling terminal must not stop the door
//   (it would leave through neither exit and leave the line as it was), nor a reader of
//   redirected output that went away.
// - SIGWINCH, while the screen is shown, only notes that the window changed; the console
//   repaints at its next use (every wait wakes on a signal).
// - SIGTSTP is saved and given back, since ncurses installs its own handler for it.
//
// What the signals that end the process give back (the terminal's modes, the bytes that
// leave full-screen mode) is the program's saved terminal settings' business, not the
// console's: see host/saved_terminal_settings.h and host/ending_signals.h.
//
// One console at a time holds these.
#pragma once

#include <signal.h>

namespace quorvel::host::console {

class ConsoleSignals {
 public:
  // Takes the signals as described above (SIGWINCH only when `note_resize`). When another
  // console holds them already, changes nothing and Held() is false.
  explicit ConsoleSignals(bool note_resize);
  ~ConsoleSignals() { Restore(); }
  ConsoleSignals(const ConsoleSignals&) = delete;
  ConsoleSignals& operator=(const ConsoleSignals&) = delete;

  bool Held() const { return held_; }

  // Gives back every disposition as found. Idempotent.
  void Restore();

  // True once after each change of the window's size.
  static bool TakeResize();

 private:
  bool held_ = false;
  bool note_resize_ = false;
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_broken_pipe_ {};
  struct sigaction saved_stop_ {};
  struct sigaction saved_resize_ {};
};

}  // namespace quorvel::host::console
