// The curses console is built as a module of its own (quorvel-curses.so), so that ncurses is
// loaded only by a run whose console is a terminal: a door whose standard output is
// redirected, or whose console is detached, never maps it nor binds its symbols at start.
// The module has one entry, found by its C name with dlsym(3).
#pragma once

#include <termios.h>

#include <cstddef>

#include "host/console/host_console.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"

namespace quorvel::host::console {

inline constexpr const char* kCursesModuleFile = "quorvel-curses.so";
inline constexpr const char* kCursesConsoleEntryName = "quorvel_curses_console";

// The program's saved terminal settings (host/saved_terminal_settings.h) as plain
// functions: the module's console registers its terminals, and the bytes that leave
// full-screen mode, with the program's one registry, the one its ending signals restore
// from. `set_leave` with no bytes clears them.
struct ProgramTerminalSettings {
  bool (*register_found)(int fd, const termios* found);
  void (*forget)(int fd);
  bool (*set_leave)(int fd, const char* bytes, std::size_t length);
};

// The entry's type: see quorvel_curses_console below.
using CursesConsoleEntry = HostConsole* (*)(PollWaiter* waiter, const machine::MonotonicClock* clock,
                                            bool (*hang_up_signalled)(),
                                            const ProgramTerminalSettings* terminal_settings, int terminal_fd);

}  // namespace quorvel::host::console

// A new curses console on standard input and output, owned by the caller, when ncurses knows
// the terminal at `terminal_fd` (the screen's, else the keyboard's) well enough to place the
// cursor; nullptr when it does not, and then nothing was written and nothing changed. The
// waiter and clock must outlive the console. The module holds its own copy of the console's
// parts; `hang_up_signalled` is the program's HangUpSignalled, which they ask in its place,
// since only the program's signal handlers set the flag behind it, and `terminal_settings`
// the program's registry, which they register with in place of their own. It must outlive
// the console.
extern "C" quorvel::host::console::HostConsole* quorvel_curses_console(
    quorvel::host::PollWaiter* waiter, const quorvel::machine::MonotonicClock* clock, bool (*hang_up_signalled)(),
    const quorvel::host::console::ProgramTerminalSettings* terminal_settings, int terminal_fd);
