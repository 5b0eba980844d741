// The console as the program's host builds it: the door's Console, plus the one thing the
// end of the program needs from it.
#pragma once

#include "machine/console.h"

namespace quorvel::host::console {

class HostConsole : public machine::Console {
 public:
  // Gives back what the console changed in the process and its terminal at start (terminal
  // modes and screen, signal dispositions) exactly as found, and stops reading input.
  // Idempotent; the console stays usable afterwards without touching the terminal again.
  virtual void Restore() = 0;
};

}  // namespace quorvel::host::console
