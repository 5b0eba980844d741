// The console as the program's host builds it: the door's Console, plus what the end of
// the program and the ending break (ending_break_console.h) need from it.
#pragma once

#include "machine/console.h"

namespace quorvel::host::console {

class HostConsole : public machine::Console {
 public:
  // Gives back what the console changed in the process and its terminal at start (terminal
  // modes and screen, the SIGTSTP disposition ncurses takes) exactly as found, and stops
  // reading input.
  // Idempotent; the console stays usable afterwards without touching the terminal again.
  virtual void Restore() = 0;

  // True once the keyboard has hung up, so that no typed key can come any more; false
  // while one may, and for a console without a keyboard (input redirected). Changes
  // nothing.
  virtual bool KeyboardEnded() const = 0;
};

}  // namespace quorvel::host::console
