#include "host/console/console_factory.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::machine {
namespace {

struct ChoiceCase {
  ConsoleFacts facts;
  ConsoleKind kind;
};

TEST(ConsoleFactoryTest, ChoosesTheConsoleForStandardInputAndOutput) {
  const std::vector<ChoiceCase> cases = {
      // caller on standard input and output: whatever they are, no local console on them
      {{true, true, true, true}, ConsoleKind::Detached},
      {{true, false, false, false}, ConsoleKind::Detached},
      // both redirected
      {{false, false, false, false}, ConsoleKind::Redirected},
      {{false, false, false, true}, ConsoleKind::Redirected},
      // a terminal on either side or both
      {{false, true, true, true}, ConsoleKind::Curses},
      {{false, true, false, true}, ConsoleKind::Curses},
      {{false, false, true, true}, ConsoleKind::Curses},
      // a terminal ncurses does not know
      {{false, true, true, false}, ConsoleKind::Plain},
  };
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(ChooseConsole(c.facts), c.kind)
        << "caller=" << c.facts.caller_on_standard_io << " input=" << c.facts.input_is_terminal
        << " output=" << c.facts.output_is_terminal << " known=" << c.facts.terminal_type_known;
  }
}

}  // namespace
}  // namespace quorvel::machine
