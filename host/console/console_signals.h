// The console's signals. Their dispositions are the program's: its signal plan (one
// function called from main) installs the handler below, and the console only reads what
// it noted and gives back what ncurses takes.
//
// - SIGWINCH: NoteWindowResize notes that the window changed; the curses console repaints
//   at its next use (every wait wakes on a signal).
// - SIGTSTP: ncurses installs its own handler when it starts, where the plan left the
//   default action (it gives the terminal back before the process stops, and takes it
//   again when it continues). That handler is the curses module's, so the curses console
//   keeps the disposition found before ncurses starts (KeptStopDisposition) and gives it
//   back when it ends.
//
// What the signals that end the process give back (the terminal's modes, the bytes that
// leave full-screen mode) is the program's saved terminal settings' business, not the
// console's: see host/saved_terminal_settings.h and host/ending_signals.h.
#pragma once

#include <signal.h>

namespace quorvel::host::console {

// The SIGWINCH handler a program's signal plan installs for its console.
void NoteWindowResize(int signal_number);

// True once after each change of the window's size noted since the last call.
bool TakeWindowResize();

// SIGTSTP's disposition, as found at construction, given back by Restore() (idempotent;
// also done at destruction).
class KeptStopDisposition {
 public:
  KeptStopDisposition();
  ~KeptStopDisposition() { Restore(); }
  KeptStopDisposition(const KeptStopDisposition&) = delete;
  KeptStopDisposition& operator=(const KeptStopDisposition&) = delete;

  void Restore();

 private:
  bool kept_ = false;
  struct sigaction found_ {};
};

}  // namespace quorvel::host::console
