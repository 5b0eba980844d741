#include "host/console/console_factory.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "host/console/curses_module_loader.h"
#include "host/console/detached_console.h"
#include "host/console/stdio_console.h"
#include "host/hang_up_signals.h"
#include "host/saved_terminal_settings.h"

namespace quorvel::host::console {

namespace {
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// The program's registry, handed to the curses module.
constexpr ProgramTerminalSettings kProgramTerminalSettings{
    [](int fd, const termios* found) { return RegisterTerminalSettings(fd, *found); },
    ForgetTerminalSettings,
    [](int fd, const char* bytes, std::size_t length) { return SetTerminalLeave(fd, {bytes, length}); },
};

// The curses console from its module for the terminal at `terminal_fd`; nothing when ncurses
// does not know the terminal, or when the module cannot be loaded (said on standard error,
// and the plain console serves instead).
std::unique_ptr<HostConsole> OpenCursesConsole(PollWaiter& waiter, const machine::MonotonicClock& clock,
                                               int terminal_fd) {
  const std::variant<CursesConsoleEntry, std::string> module = LoadCursesModule();
  if (const auto* why = std::get_if<std::string>(&module)) {
    std::fprintf(stderr, "quorvel: the terminal console cannot be loaded, the plain one serves: %s\n",
                 why->c_str());
    return nullptr;
  }
  return std::unique_ptr<HostConsole>(
      std::get<CursesConsoleEntry>(module)(&waiter, &clock, HangUpSignalled, &kProgramTerminalSettings, terminal_fd));
}
}  // namespace

ConsoleKind ChooseConsole(const ConsoleFacts& facts) {
  if (facts.caller_on_standard_io) return ConsoleKind::Detached;
  if (!facts.input_is_terminal && !facts.output_is_terminal) return ConsoleKind::Redirected;
  return facts.terminal_type_known ? ConsoleKind::Curses : ConsoleKind::Plain;
}

std::unique_ptr<HostConsole> MakeHostConsole(PollWaiter& waiter, const machine::MonotonicClock& clock,
                                             bool caller_on_standard_io) {
  ConsoleFacts facts;
  facts.caller_on_standard_io = caller_on_standard_io;
  facts.input_is_terminal = isatty(kStandardInput) == 1;
  facts.output_is_terminal = isatty(kStandardOutput) == 1;
  std::unique_ptr<HostConsole> curses;
  if (!caller_on_standard_io && (facts.input_is_terminal || facts.output_is_terminal)) {
    // The terminal ncurses would draw on: the screen's, else the keyboard's. The module
    // asks ncurses whether it knows it, and builds the console only then.
    const int terminal = facts.output_is_terminal ? kStandardOutput : kStandardInput;
    curses = OpenCursesConsole(waiter, clock, terminal);
    facts.terminal_type_known = curses != nullptr;
  }
  switch (ChooseConsole(facts)) {
    case ConsoleKind::Detached:
      return std::make_unique<DetachedConsole>();
    case ConsoleKind::Curses:
      return curses;
    case ConsoleKind::Redirected:
    case ConsoleKind::Plain:
      break;
  }
  return std::make_unique<StdioConsole>(waiter, clock);
}

}  // namespace quorvel::host::console
