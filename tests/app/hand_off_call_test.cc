// The node runner's reading of the hand-off line as a call: the words a target gets, and
// every line refused before anything is looked up, each with its one logged reason.
#include "app/node/hand_off_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::app::node {
namespace {

constexpr std::size_t k64KiB = 64 * 1024;

TEST(ReadHandOffLine, CallsGiveTheTargetAndItsWords) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    std::string target;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"CALL SISTER 2400 1 AAA BBB\r\n", "SISTER", {"2400", "1", "AAA", "BBB"}},
      {" call\tEchoArgs  a\t\tb ", "EchoArgs", {"a", "b"}},
      {"CALL GOODBYE", "GOODBYE", {}},
      // Only the first line counts, whatever follows it.
      {"CALL X a\r\nCALL Y b\0c"s, "X", {"a"}},
      {"CALL X a\nb", "X", {"a"}},
      // A line of exactly 64 KiB is still a line.
      {"CALL X " + std::string(k64KiB - 7, 'w') + "\r\n", "X", {std::string(k64KiB - 7, 'w')}},
  };
  for (const Case& c : cases) {
    const auto call = ReadHandOffLine(c.line);
    ASSERT_TRUE(std::holds_alternative<HandOffCall>(call)) << "line=" << c.line.substr(0, 40);
    EXPECT_EQ(std::get<HandOffCall>(call).target, c.target) << "line=" << c.line.substr(0, 40);
    EXPECT_EQ(std::get<HandOffCall>(call).words, c.words) << "line=" << c.line.substr(0, 40);
  }
}

TEST(ReadHandOffLine, LinesThatCannotBeMappedAreRefusedWithTheirReason) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    std::string reason;
  };
  const Case cases[] = {
      {"", "the hand-off line is empty"},
      {" \t\r\nCALL X", "the hand-off line is empty"},
      {"CALL", "the hand-off line names no target after CALL"},
      {"GAMES 2400", "the hand-off line does not begin with CALL: \"GAMES 2400\""},
      {"CALL ../SISTER", "the target name \"../SISTER\" is refused (it holds '/', '\\' or '.')"},
      {"CALL SISTER.SH", "the target name \"SISTER.SH\" is refused (it holds '/', '\\' or '.')"},
      // Control bytes and the quote reach the log as \xHH, never as themselves.
      {"\x1b[2JGAMES \"x\"\r\n", "the hand-off line does not begin with CALL: \"\\x1B[2JGAMES \\x22x\\x22\""},
      {"CALL \x1b.\x07", "the target name \"\\x1B.\\x07\" is refused (it holds '/', '\\' or '.')"},
      // A NUL would cut the word it is in: the line is refused, not cut.
      {"CALL ECHOARGS a\0b 2400\r\n"s, "the hand-off line holds a NUL byte"},
      {"CALL EC\0HO\r\n"s, "the hand-off line holds a NUL byte"},
      // A line over 64 KiB, found or not its end, is refused, not cut.
      {"CALL X " + std::string(k64KiB - 6, 'w') + "\r\n", "the hand-off line is longer than 65536 bytes"},
      {"CALL X " + std::string(k64KiB, 'w'), "the hand-off line is longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    const auto call = ReadHandOffLine(c.line);
    ASSERT_TRUE(std::holds_alternative<HandOffRefusal>(call)) << "line=" << c.line.substr(0, 40);
    EXPECT_EQ(std::get<HandOffRefusal>(call).reason, c.reason) << "line=" << c.line.substr(0, 40);
  }
}

}  // namespace
}  // namespace quorvel::app::node
