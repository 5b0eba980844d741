// Finds and opens the curses console's module by the program's own path (never by the
// environment or the working directory, so that a board's directory cannot plant one).
#pragma once

#include <string>
#include <variant>

#include "host/console/curses_module.h"

namespace quorvel::host::console {

// The module's entry, from beside the program (the build tree) or from the library folder
// the program is installed with; else the reason it could not be had, in one line. A module
// once opened stays loaded for the rest of the process: the console's code lives in it.
std::variant<CursesConsoleEntry, std::string> LoadCursesModule();

}  // namespace quorvel::host::console
