#include "host/console/console_factory.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::host {
namespace {

struct ChoiceCase {
  host::console::ConsoleFacts facts;
  host::console::ConsoleKind kind;
};

TEST(ConsoleFactoryTest, ChoosesTheConsoleForStandardInputAndOutput) {
  const std::vector<ChoiceCase> cases = {
      // caller on standard input and output: whatever they are, no local console on them
      {{true, true, true, true}, host::console::ConsoleKind::Detached},
      {{true, false, false, false}, host::console::ConsoleKind::Detached},
      // both redirected
      {{false, false, false, false}, host::console::ConsoleKind::Redirected},
      {{false, false, false, true}, host::console::ConsoleKind::Redirected},
      // a terminal on either side or both
      {{false, true, true, true}, host::console::ConsoleKind::Curses},
      {{false, true, false, true}, host::console::ConsoleKind::Curses},
      {{false, false, true, true}, host::console::ConsoleKind::Curses},
      // a terminal ncurses does not know
      {{false, true, true, false}, host::console::ConsoleKind::Plain},
  };
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(host::console::ChooseConsole(c.facts), c.kind)
        << "caller=" << c.facts.caller_on_standard_io << " input=" << c.facts.input_is_terminal
        << " output=" << c.facts.output_is_terminal << " known=" << c.facts.terminal_type_known;
  }
}

}  // namespace
}  // namespace quorvel::host
