// The curses console module's boundary with the program: its one exported symbol, and the
// one piece of the program's state its console reads. Everything else in the module is
// hidden.
#include "host/console/curses_console.h"
#include "host/console/curses_module.h"
#include "host/console/curses_screen.h"
#include "host/hang_up_signals.h"

namespace quorvel::host::console {

namespace {
// The program's own answer: its signal handlers set the program's flag, not a copy here.
bool (*g_program_hang_up_signalled)() = nullptr;
}  // namespace

// The module's copy of the console's parts (the ending Ctrl-Break, the redirected keyboard)
// asks here whether a hang-up signal came, and the program answers.
}  // namespace quorvel::host::console

namespace quorvel::host {
bool HangUpSignalled() { return console::g_program_hang_up_signalled != nullptr && console::g_program_hang_up_signalled(); }

}  // namespace quorvel::host

extern "C" [[gnu::visibility("default")]] quorvel::host::console::HostConsole* quorvel_curses_console(
    quorvel::host::PollWaiter* waiter, const quorvel::machine::MonotonicClock* clock,
    bool (*hang_up_signalled)(), int terminal_fd) {
  using quorvel::host::console::CursesConsole;
  using quorvel::host::console::CursesScreen;
  quorvel::host::console::g_program_hang_up_signalled = hang_up_signalled;
  if (!CursesScreen::CanDrive(terminal_fd, "")) return nullptr;
  return new CursesConsole(*waiter, *clock);
}
