// The gateway's command line: what each form gives, and the one-line reason for each that
// is refused.
#include "app/gate/gate_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::app::gate {
namespace {

using std::chrono::milliseconds;

// Hands argument lists to ReadGateOptions and looks at which alternative of the returned variant
// is held: GateOptions, SelfQuery or UsageError. This first case mixes the two spellings of a
// value, "--term vt100" and "--timeout=2.5", and puts the address last, after all the options.
TEST(GateOptions, ReadsTheRemoteAndEveryOption) {
  const auto read = ReadGateOptions({"--term", "vt100", "--timeout=2.5", "--idle", "600", "--busy", "Busy.",
                                     "--banner=", "--utf8", "[::1]:2323,raw"});
  const auto* options = std::get_if<GateOptions>(&read);
  // The checks below read through the pointer, so a refused line has to stop the test here.
  ASSERT_NE(options, nullptr);
  // The brackets keep the colons of the IPv6 address apart from the one before the port, and are
  // not part of the host.
  EXPECT_EQ(options->remote.host, "::1");
  EXPECT_EQ(options->remote.port, 2323);
  EXPECT_FALSE(options->remote.telnet);
  EXPECT_EQ(options->terminal_type, "vt100");
  // Seconds may have a fraction: 2.5 becomes 2500 ms.
  EXPECT_EQ(options->connect_timeout, milliseconds(2500));
  EXPECT_EQ(options->idle_limit, std::optional<machine::Nanos>(milliseconds(600000)));
  EXPECT_EQ(options->busy_text, "Busy.");
  EXPECT_EQ(options->banner, std::optional<std::string>(""));  // given, if empty
  EXPECT_TRUE(options->utf8);
}

TEST(GateOptions, DefaultsForABareAddress) {
  const auto read = ReadGateOptions({"bbs.example.org:23"});
  const auto* options = std::get_if<GateOptions>(&read);
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->remote.telnet);
  EXPECT_EQ(options->terminal_type, "ansi");
  EXPECT_EQ(options->connect_timeout, kDefaultConnectTimeout);
  // No idle limit and no banner are empty optionals, distinct from a banner given as an empty
  // text.
  EXPECT_FALSE(options->idle_limit);
  EXPECT_EQ(options->busy_text, kDefaultBusyText);
  EXPECT_FALSE(options->banner);
  EXPECT_FALSE(options->utf8);
}

// Arguments count from left to right, and the first self-query ends the reading. So "--version
// --term" is no error although --term lacks its value, and "-h" wins over the unknown option after
// it.
TEST(GateOptions, SelfQueriesWinOverWhatFollowsThem) {
  EXPECT_EQ(std::get<SelfQuery>(ReadGateOptions({"x:1", "--help"})), SelfQuery::Help);
  EXPECT_EQ(std::get<SelfQuery>(ReadGateOptions({"--version"})), SelfQuery::Version);
  EXPECT_EQ(std::get<SelfQuery>(ReadGateOptions({"-h", "--bogus", "--version"})), SelfQuery::Help);
  EXPECT_EQ(std::get<SelfQuery>(ReadGateOptions({"--version", "--term"})), SelfQuery::Version);
}

TEST(GateOptions, RefusedCommandLines) {
  // The first fault from the left is the one reported, so "--bogus --help" is refused for --bogus.
  // In "--term --help" the second word is the value of --term, which leaves no address. After "--"
  // nothing is an option, so "--help" there counts as a second address.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "the other board's HOST:PORT is missing"},
      {{"a:1", "b:2"}, "one HOST:PORT only"},
      {{"nowhere"}, "not HOST:PORT or HOST:PORT,raw: nowhere"},
      {{"host:0"}, "not HOST:PORT or HOST:PORT,raw: host:0"},
      {{":23"}, "not HOST:PORT or HOST:PORT,raw: :23"},
      {{"host:23,utf8"}, "not HOST:PORT or HOST:PORT,raw: host:23,utf8"},
      {{"--speed", "9", "a:1"}, "unknown option --speed"},
      {{"--utf8=yes", "a:1"}, "unknown option --utf8=yes"},
      {{"-", "a:1"}, "unknown option -"},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"a:1", "--", "--help"}, "one HOST:PORT only"},
      {{"--term", "--help"}, "the other board's HOST:PORT is missing"},
      {{"a:1", "--term"}, "--term needs a value"},
      {{"--term", "two words", "a:1"}, "--term needs 1 to 40 printable characters without blanks"},
      {{"--term=", "a:1"}, "--term needs 1 to 40 printable characters without blanks"},
      {{"--timeout", "0", "a:1"}, "--timeout needs a number of seconds above 0: 0"},
      {{"--timeout", "1.2345", "a:1"}, "--timeout needs a number of seconds above 0: 1.2345"},
      {{"--timeout", "-1", "a:1"}, "--timeout needs a number of seconds above 0: -1"},
      {{"--idle=", "a:1"}, "--idle needs a number of seconds above 0: "},
      {{"--idle", "1e3", "a:1"}, "--idle needs a number of seconds above 0: 1e3"},
  };
  for (const auto& [args, message] : cases) {
    const auto read = ReadGateOptions(args);
    const auto* error = std::get_if<UsageError>(&read);
    ASSERT_NE(error, nullptr) << message;
    // The whole message is compared, so a change of wording in the reader needs the same change in
    // the table.
    EXPECT_EQ(error->message, message);
  }
}

}  // namespace
}  // namespace quorvel::app::gate
