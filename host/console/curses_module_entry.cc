// The curses console module's boundary with the program: its one exported symbol, and the
// one piece of the program's state its console reads. Everything else in the module is
// hidden.
#include "host/console/curses_console.h"
#include "host/console/curses_module.h"
#include "host/console/curses_screen.h"
#include "host/hang_up_signals.h"

namespace quorvel::machine {

namespace {
// The program's own answer: its signal handlers set the program's flag, not a copy here.
bool (*g_program_hang_up_signalled)() = nullptr;
}  // namespace

// The module's copy of the console's parts (the ending Ctrl-Break, the redirected keyboard)
// asks here whether a hang-up signal came, and the program answers.
bool HangUpSignalled() { return g_program_hang_up_signalled != nullptr && g_program_hang_up_signalled(); }

}  // namespace quorvel::machine

extern "C" [[gnu::visibility("default")]] quorvel::machine::HostConsole* quorvel_curses_console(
    quorvel::machine::PollWaiter* waiter, const quorvel::machine::MonotonicClock* clock,
    bool (*hang_up_signalled)(), int terminal_fd) {
  using quorvel::machine::CursesConsole;
  using quorvel::machine::CursesScreen;
  quorvel::machine::g_program_hang_up_signalled = hang_up_signalled;
  if (!CursesScreen::CanDrive(terminal_fd, "")) return nullptr;
  return new CursesConsole(*waiter, *clock);
}
