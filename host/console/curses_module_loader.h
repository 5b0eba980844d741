// Finds and opens the curses console's module (curses_module.h) by the program's own path
// (never by the environment or the working directory, so that a board's directory cannot
// plant one), and checks that it was built for the program's interface.
#pragma once

#include <string>
#include <variant>

#include "host/console/curses_module.h"

namespace quorvel::host::console {

inline constexpr const char* kCursesModuleFile = "quorvel-curses.so";

// The module's table, or the reason it could not be had, in one line.
using CursesModuleOrWhy = std::variant<const QuorvelCursesModule*, std::string>;

// The table of the module beside the program (the build tree) or in the library folder the
// program is installed with. A module once taken stays loaded for the rest of the process:
// its table and the sessions it starts live in it.
CursesModuleOrWhy LoadCursesModule();

// The table of the module at `path`, when its table has the program's size and version;
// a module refused (no such file, no entry, another size or version) is closed again, and
// nothing stays loaded.
CursesModuleOrWhy LoadCursesModuleFrom(const std::string& path);

}  // namespace quorvel::host::console
