// The curses console module's boundary with the program: its one exported symbol, and the
// pieces of the program's state its console reads and registers with. Everything else in
// the module is hidden.
#include "host/console/curses_console.h"
#include "host/console/curses_module.h"
#include "host/console/curses_screen.h"
#include "host/hang_up_signals.h"
#include "host/saved_terminal_settings.h"

namespace quorvel::host::console {

namespace {
// The program's own answer: its signal handlers set the program's flag, not a copy here.
bool (*g_program_hang_up_signalled)() = nullptr;
// The program's registry: its ending signals restore from it, not from a copy here.
const ProgramTerminalSettings* g_program_terminal_settings = nullptr;
}  // namespace

// The module's copy of the console's parts (the ending Ctrl-Break, the redirected keyboard)
// asks here whether a hang-up signal came, and the program answers; they register the
// terminals' settings here, and the program's registry keeps them.
}  // namespace quorvel::host::console

namespace quorvel::host {
bool HangUpSignalled() { return console::g_program_hang_up_signalled != nullptr && console::g_program_hang_up_signalled(); }

bool RegisterTerminalSettings(int fd, const termios& found) {
  return console::g_program_terminal_settings != nullptr &&
         console::g_program_terminal_settings->register_found(fd, &found);
}

void ForgetTerminalSettings(int fd) {
  if (console::g_program_terminal_settings != nullptr) console::g_program_terminal_settings->forget(fd);
}

bool SetTerminalLeave(int fd, std::string_view bytes) {
  return console::g_program_terminal_settings != nullptr &&
         console::g_program_terminal_settings->set_leave(fd, bytes.data(), bytes.size());
}

void ClearTerminalLeave() { SetTerminalLeave(-1, {}); }

}  // namespace quorvel::host

extern "C" [[gnu::visibility("default")]] quorvel::host::console::HostConsole* quorvel_curses_console(
    quorvel::host::PollWaiter* waiter, const quorvel::machine::MonotonicClock* clock,
    bool (*hang_up_signalled)(), const quorvel::host::console::ProgramTerminalSettings* terminal_settings,
    int terminal_fd) {
  using quorvel::host::console::CursesConsole;
  using quorvel::host::console::CursesScreen;
  quorvel::host::console::g_program_hang_up_signalled = hang_up_signalled;
  quorvel::host::console::g_program_terminal_settings = terminal_settings;
  if (!CursesScreen::CanDrive(terminal_fd, "")) return nullptr;
  return new CursesConsole(*waiter, *clock);
}
