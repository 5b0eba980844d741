#include "host/console/console_factory.h"

#include <unistd.h>

#include "host/console/curses_console.h"
#include "host/console/curses_screen.h"
#include "host/console/detached_console.h"
#include "host/console/stdio_console.h"

namespace quorvel::machine {

namespace {
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
}  // namespace

ConsoleKind ChooseConsole(const ConsoleFacts& facts) {
  if (facts.caller_on_standard_io) return ConsoleKind::Detached;
  if (!facts.input_is_terminal && !facts.output_is_terminal) return ConsoleKind::Redirected;
  return facts.terminal_type_known ? ConsoleKind::Curses : ConsoleKind::Plain;
}

std::unique_ptr<HostConsole> MakeHostConsole(PollWaiter& waiter, const MonotonicClock& clock,
                                             bool caller_on_standard_io) {
  ConsoleFacts facts;
  facts.caller_on_standard_io = caller_on_standard_io;
  facts.input_is_terminal = isatty(kStandardInput) == 1;
  facts.output_is_terminal = isatty(kStandardOutput) == 1;
  if (!caller_on_standard_io && (facts.input_is_terminal || facts.output_is_terminal)) {
    // The terminal ncurses would draw on: the screen's, else the keyboard's.
    const int terminal = facts.output_is_terminal ? kStandardOutput : kStandardInput;
    facts.terminal_type_known = CursesScreen::CanDrive(terminal, "");
  }
  switch (ChooseConsole(facts)) {
    case ConsoleKind::Detached:
      return std::make_unique<DetachedConsole>();
    case ConsoleKind::Curses:
      return std::make_unique<CursesConsole>(waiter, clock);
    case ConsoleKind::Redirected:
    case ConsoleKind::Plain:
      break;
  }
  return std::make_unique<StdioConsole>(waiter, clock);
}

}  // namespace quorvel::machine
