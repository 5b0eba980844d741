// The runner's command line: what each form gives, when --help wins, and the one-line
// reason for each that is refused, with the --log and --line it names all the same.
#include "app/node/node_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace quorvel::app::node {
namespace {

using Args = std::vector<std::string>;

// A door command line of four fields after "--".
Args WithFields(Args args) {
  // The options go in front because whatever follows "--" belongs to the door. The list is taken
  // by value, so the caller's own stays as it was.
  args.insert(args.end(), {"--", "38400", "1", "Sam", "Sysop"});
  return args;
}

// Reads a command line that should be accepted. A refusal is recorded as a failure together with
// its message, and default options are returned so that the calling test can go on. ASSERT_NE
// would not compile here, since it returns without a value.
NodeOptions Accepted(const Args& args) {
  auto read = ReadNodeOptions(args);
  const auto* options = std::get_if<NodeOptions>(&read);
  // A request for help holds no message, so the text is empty in that case.
  EXPECT_NE(options, nullptr) << (std::holds_alternative<UsageError>(read) ? std::get<UsageError>(read).message : "");
  return options == nullptr ? NodeOptions{} : *options;
}

TEST(NodeOptions, ReadsEveryOptionAndTheDoorsFields) {
  // Both spellings of a value are mixed. An empty value is allowed for --unavailable, whereas
  // "--door=" is refused in RefusedCommandLines.
  const NodeOptions options = Accepted(WithFields({"--door=/bin/door", "--handoff", "/h", "--nodes", "/n", "--log=/l",
                                                   "--line", "tcp:x:1", "--port", "3", "--rate=2400",
                                                   "--unavailable=", "--fields", "{node} {name}", "b", "7"}));
  EXPECT_EQ(options.door, "/bin/door");
  EXPECT_EQ(options.handoff, "/h");
  EXPECT_EQ(options.nodes, "/n");
  EXPECT_EQ(options.log, "/l");
  EXPECT_EQ(options.line, std::optional<std::string>("tcp:x:1"));
  EXPECT_EQ(options.port, 3);
  EXPECT_EQ(options.local_rate, 2400);
  EXPECT_EQ(options.unavailable, "");
  EXPECT_EQ(options.fields_template, "{node} {name}");
  EXPECT_EQ(options.board, "b");
  // A single node gives a list of one, and the text as typed is kept beside it.
  EXPECT_EQ(options.nodes_to_try, (std::vector<std::string>{"7"}));
  EXPECT_EQ(options.node_text, "7");
  // The "--" itself is not among the fields.
  EXPECT_EQ(options.fields, (std::vector<std::string>{"38400", "1", "Sam", "Sysop"}));
  EXPECT_FALSE(options.check);
}

TEST(NodeOptions, DefaultsAndTheFormsWithoutFields) {
  const NodeOptions bare = Accepted(WithFields({"--handoff", "/h", "b", "node_1"}));
  // Without --door the path stays empty rather than being filled in by the reader.
  EXPECT_EQ(bare.door, "");
  EXPECT_EQ(bare.line, std::nullopt);
  EXPECT_EQ(bare.port, 1);
  EXPECT_EQ(bare.local_rate, kDefaultLocalRate);
  EXPECT_EQ(bare.unavailable, kDefaultUnavailableText);
  EXPECT_EQ(bare.fields_template, kDefaultFieldsTemplate);

  const NodeOptions pool = Accepted(WithFields({"--handoff", "/h", "b", "008-10"}));
  // A range includes both ends and loses its leading zeros: "008-10" gives 8, 9 and 10.
  EXPECT_EQ(pool.nodes_to_try, (std::vector<std::string>{"8", "9", "10"}));

  // With a drop file neither NODE nor the fields after "--" are required here, and both lists stay
  // empty. A DORINFO1.DEF still needs a NODE, as the refused lines show.
  const NodeOptions dropped = Accepted({"--handoff", "/h", "--dropfile", "/d/door32.sys", "b"});
  EXPECT_EQ(dropped.dropfile, "/d/door32.sys");
  EXPECT_TRUE(dropped.nodes_to_try.empty());
  EXPECT_TRUE(dropped.fields.empty());

  // A check takes no node and no fields, so BOARD stands alone.
  const NodeOptions check = Accepted({"--check", "--handoff", "/h", "b"});
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.board, "b");
}

TEST(NodeOptions, RelativeDirectoriesAreTakenFromTheWorkingDirectory) {
  // The expected paths are built from the directory the test runs in, so it passes wherever it is
  // started. "targets" becomes that directory, a slash and "targets", and the door's path is
  // treated alike.
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const NodeOptions options = Accepted(WithFields({"--handoff", "targets", "--door", "bin/quorvel", "b", "1"}));
  EXPECT_EQ(options.handoff, std::string(here) + "/targets");
  EXPECT_EQ(options.door, std::string(here) + "/bin/quorvel");
}

TEST(NodeOptions, HelpWinsWhereverItStandsBeforeTheFields) {
  // An earlier fault does not stop the search for help: the third line has an unknown option and
  // an empty --door before it, yet help is given. The gateway differs, as there the first fault
  // from the left wins.
  const std::vector<Args> cases = {
      {"--help"},
      {"-h", "--bogus"},
      {"--bogus", "--door=", "--help"},
      {"--handoff", "/h", "b", "-h"},
  };
  for (const Args& args : cases) {
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(ReadNodeOptions(args))) << args.back();
  }
  // After "--" it is one of the door's fields, and the value of an option that takes one.
  EXPECT_TRUE(std::holds_alternative<UsageError>(ReadNodeOptions({"--handoff", "/h", "b", "1", "--", "--help"})));
  // --door takes the next word as its value, so no request for help is left and the line is
  // refused as incomplete.
  EXPECT_TRUE(std::holds_alternative<UsageError>(ReadNodeOptions({"--door", "--help"})));
}

TEST(NodeOptions, RefusedCommandLines) {
  // Each reason is only how the message must begin. An empty value counts as a missing one, and
  // that is reported before the unknown option after it. Limits are tried just outside: 33 letters
  // where 32 are allowed, ports 0 and 5 where 1 to 4 are, and the range 5-4, which runs backwards.
  const struct {
    Args args;
    std::string reason;
  } cases[] = {
      {{"--bogus\x1b[2J"}, "unknown option \"--bogus\\x1B[2J\""},
      {{"--check=yes", "--handoff", "/h", "b"}, "unknown option \"--check=yes\""},
      {{"-", "--handoff", "/h", "b"}, "unknown option \"-\""},
      {{"--handoff", "/h", "b", "1", "--door"}, "--door needs a value"},
      {{"--door=", "--handoff", "/h", "b"}, "--door needs a value"},
      {{"--door", "", "--bogus"}, "--door needs a value"},
      {WithFields({"b", "1"}), "--handoff DIR is needed"},
      {{"--handoff", "/h", "--dropfile", "/d/door.txt", "b"},
       "--dropfile must name DOOR32.SYS, DOOR.SYS or DORINFOn.DEF"},
      {{"--check", "--handoff", "/h", "b", "1"}, "--check takes BOARD alone before \"--\""},
      {{"--handoff", "/h", "b", "1"}, "the door's command line must follow \"--\""},
      {WithFields({"--handoff", "/h", "b"}), "BOARD and NODE are needed, and nothing else before \"--\""},
      {{"--handoff", "/h", "--dropfile", "DOOR.SYS", "b", "1", "2"}, "BOARD and at most NODE are needed"},
      {WithFields({"--handoff", "/h", "b", "no-de"}), "NODE must be 1 to 32 letters"},
      {WithFields({"--handoff", "/h", "b", "1-1001"}), "NODE must be 1 to 32 letters"},
      {WithFields({"--handoff", "/h", "b", "5-4"}), "NODE must be 1 to 32 letters"},
      {WithFields({"--handoff", "/h", "b", std::string(33, 'n')}), "NODE must be 1 to 32 letters"},
      {{"--handoff", "/h", "--dropfile", "/d/DORINFO1.DEF", "b"}, "NODE is needed: the drop file \"/d/DORINFO1.DEF\""},
      {{"--handoff", "/h", "b", "1", "--", "38400", "1", "Sam"}, "the door needs RATE PORT FIELD3 FIELD4"},
      {WithFields({"--handoff", "/h", "--port", "5", "b", "1"}), "--port must be 1 to 4"},
      {WithFields({"--handoff", "/h", "--port=0", "b", "1"}), "--port must be 1 to 4"},
      {WithFields({"--handoff", "/h", "--rate", "0", "b", "1"}), "--rate must be a number of bits per second"},
      {WithFields({"--handoff", "/h", "--rate", "1000000000", "b", "1"}), "--rate must be a number of bits per second"},
  };
  for (const auto& c : cases) {
    const auto read = ReadNodeOptions(c.args);
    const auto* error = std::get_if<UsageError>(&read);
    ASSERT_NE(error, nullptr) << c.reason;
    EXPECT_TRUE(error->message.starts_with(c.reason)) << error->message;
  }
}

TEST(NodeOptions, ARefusalStillNamesTheLogAndTheLine) {
  // The first line has its fault before --log and --line, so reading must go on after a fault to
  // find them. The second has no bad option and is refused for what it lacks.
  for (const Args& args : {Args{"--bogus", "--log", "/l", "--line=tcp:x:1"}, Args{"--log=/l", "--line", "tcp:x:1"}}) {
    const auto read = ReadNodeOptions(args);
    const auto* error = std::get_if<UsageError>(&read);
    ASSERT_NE(error, nullptr);
    // With these two values a caller holding only the refusal can still tell which log and which
    // line were meant.
    EXPECT_EQ(error->log, "/l");
    EXPECT_EQ(error->line, std::optional<std::string>("tcp:x:1"));
  }
  // An option that was not given shows as an empty text for the log, but as no value at all for
  // the line.
  const auto bare = std::get<UsageError>(ReadNodeOptions({"--bogus"}));
  EXPECT_EQ(bare.log, "");
  EXPECT_EQ(bare.line, std::nullopt);
}

}  // namespace
}  // namespace quorvel::app::node
