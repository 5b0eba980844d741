#include "host/console/console_factory.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "host/console/curses_console.h"
#include "host/console/curses_module_loader.h"
#include "host/console/detached_console.h"
#include "host/console/ending_break_console.h"
#include "host/console/stdio_console.h"

namespace quorvel::host::console {

namespace {
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// The curses console for the terminal at `terminal_fd`; nothing when ncurses does not know
// the terminal, or when the curses module cannot be loaded (said on standard error, and the
// plain console serves instead).
std::unique_ptr<HostConsole> OpenCursesConsole(PollWaiter& waiter, const machine::MonotonicClock& clock,
                                               int terminal_fd) {
  const CursesModuleOrWhy module = LoadCursesModule();
  if (const auto* why = std::get_if<std::string>(&module)) {
    std::fprintf(stderr, "quorvel: the terminal console cannot be loaded, the plain one serves: %s\n",
                 why->c_str());
    return nullptr;
  }
  const QuorvelCursesModule& curses = *std::get<const QuorvelCursesModule*>(module);
  if (curses.can_drive(terminal_fd, nullptr) == 0) return nullptr;
  return std::make_unique<CursesConsole>(curses, waiter, clock);
}

// The console of `kind`; `curses` is the curses console when that is the kind.
std::unique_ptr<HostConsole> MakeConsoleOfKind(ConsoleKind kind, std::unique_ptr<HostConsole> curses,
                                               PollWaiter& waiter, const machine::MonotonicClock& clock) {
  switch (kind) {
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
    // The terminal ncurses would draw on: the screen's, else the keyboard's. ncurses is
    // asked whether it knows it, and the console is built only then.
    const int terminal = facts.output_is_terminal ? kStandardOutput : kStandardInput;
    curses = OpenCursesConsole(waiter, clock, terminal);
    facts.terminal_type_known = curses != nullptr;
  }
  return std::make_unique<EndingBreakConsole>(
      MakeConsoleOfKind(ChooseConsole(facts), std::move(curses), waiter, clock));
}

}  // namespace quorvel::host::console
