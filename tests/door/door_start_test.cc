// The start of a run: the command line, the configuration and the port steps.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>

#include "door/command_line.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

TEST(SplitCommandLine, FieldsAreCutAtTheFirstThreeBlanks) {
  struct Case {
    const char* text;
    door::CommandArgs args;
  };
  const Case cases[] = {
      {"2400 2 AAA BBB", {"2400", "2", "AAA", "BBB"}},
      {"2400 2 AAA ", {"2400", "2", "AAA", ""}},  // last blank at the end: empty rest
      {"2400 2 AAA BBB CCC  ", {"2400", "2", "AAA", "BBB CCC  "}},  // further blanks stay
      {"2400 COM2 AAA BBB", {"2400", "C", "AAA", "BBB"}},  // one character of the port field
      {"2400 12 AAA BBB", {"2400", "1", "AAA", "BBB"}},
      {"2400  AAA BBB", {"2400", " ", "AAA", "BBB"}},  // empty port field
      {"2400   ", {"2400", " ", "", ""}},
  };
  for (const Case& c : cases) {
    door::CommandArgs args;
    door::SplitCommandLine(c.text, args);
    EXPECT_EQ(args.RateArg, c.args.RateArg) << c.text;
    EXPECT_EQ(args.PortArg, c.args.PortArg) << c.text;
    EXPECT_EQ(args.ThirdArg, c.args.ThirdArg) << c.text;
    EXPECT_EQ(args.RestArg, c.args.RestArg) << c.text;
  }
}

TEST(SplitCommandLine, FewerThanThreeBlanksIsAnIllegalFunctionCall) {
  for (const char* text : {"", "2400", "2400 2", "2400 2 AAA", "24002AAA"}) {
    door::CommandArgs args;
    try {
      door::SplitCommandLine(text, args);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const rt::RuntimeError& error) {
      EXPECT_EQ(error.number, 5) << text;
    }
  }
}

TEST(PortAndRate, AreTheNumbersOfTheirTexts) {
  EXPECT_EQ(door::PortNumberFromArg("2"), 2);
  EXPECT_EQ(door::PortNumberFromArg("C"), 0);
  EXPECT_EQ(door::PortNumberFromArg(" "), 0);
  EXPECT_EQ(door::RateFromText("2400.5"), 2400);
  EXPECT_EQ(door::RateFromText("2401.5"), 2402);
  EXPECT_EQ(door::RateFromText(""), 0);
  EXPECT_THROW(door::RateFromText("3000000000"), rt::RuntimeError);
}

TEST(Configuration, FiveValuesAreReadByTheItemRule) {
  struct Case {
    const char* file;
    door::ConfigLines config;
  };
  const Case cases[] = {
      {"one\r\n2400\r\nN\r\nfour\r\nCALL AFTER\r\n", {"one", "2400", "N", "four", "CALL AFTER"}},
      // a comma moves every later value one down; the fifth line is never read
      {"A,B\r\n2400\r\nN\r\nfour\r\nfive\r\n", {"A", "B", "2400", "N", "four"}},
      {"1\r\n2\r\n  Y  \r\n4\r\nCALL X, Y\r\n", {"1", "2", "Y", "4", "CALL X"}},
      {"1\r\n2\r\ny\r\n4\r\n\"CALL X, Y\"\r\n", {"1", "2", "y", "4", "CALL X, Y"}},
      // four lines: the fifth read fails, the first four are kept
      {"1\r\n2\r\nN\r\n4\r\n", {"1", "2", "N", "4", ""}},
  };
  for (const Case& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\QUORVEL.CFG", c.file);
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('5'));
    door.Run();
    const door::ConfigLines& got = door.State().Config;
    EXPECT_EQ(got.ConfigLine1, c.config.ConfigLine1) << c.file;
    EXPECT_EQ(got.LockedRate, c.config.LockedRate) << c.file;
    EXPECT_EQ(got.RateLocked, c.config.RateLocked) << c.file;
    EXPECT_EQ(got.ConfigLine4, c.config.ConfigLine4) << c.file;
    EXPECT_EQ(got.AfterCallCommand, c.config.AfterCallCommand) << c.file;
    EXPECT_EQ(door.Runtime().Files().OpenCount(), 0) << c.file;
  }
}

TEST(PortSteps, RateSourceFollowsRateLockedExactly) {
  struct Case {
    const char* rate_locked;
    bool port_opened;
    uint16_t divisor;  // as the line sees it afterwards
  };
  const Case cases[] = {
      {"Y", true, 115200 / 19200},  // the locked rate
      {"N", true, 115200 / 2400},   // the caller's rate
      {"y", false, 12},             // anything else: the port is left as the board set it
      {"YES", false, 12},
      {"", false, 12},
  };
  for (const Case& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\QUORVEL.CFG",
                         std::string("x\r\n19200\r\n") + c.rate_locked + "\r\nx\r\nCALL AFTER\r\n");
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('1'));
    door.Run();
    EXPECT_EQ(door.State().OpenResult == serial::kComInstalled && door.State().LineRate != 0, c.port_opened)
        << c.rate_locked;
    EXPECT_EQ(door.Line().Divisor(), c.divisor) << c.rate_locked;
    // A port that was never opened reports no carrier, but the key came before the first tick.
    EXPECT_EQ(door.HandOff(), "CALL MAILNET 2400 1 AAA BBB\r\n") << c.rate_locked;
  }
}

// A machine with a port whose wiring could not be made ends as a start-up failure: the
// after-call command as far as it was read, the hang-up exit, no port opened, nothing
// shown and no key waited for (none is scripted: a wait would run to the idle limit).
TEST(PortSteps, AnIncompleteMachineEndsAsAStartUpFailure) {
  struct Case {
    const char* name;
    std::optional<std::string> configuration;  // nothing: no QUORVEL.CFG
    std::string hand_off;
  };
  const Case cases[] = {
      {"the configuration read", "x\r\n2400\r\nN\r\nx\r\nCALL AFTER\r\n", "CALL AFTER\r\n"},
      {"a port it would not have opened", "x\r\n2400\r\n-\r\nx\r\nCALL AFTER\r\n", "CALL AFTER\r\n"},
      {"no configuration", std::nullopt, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDoor door({.com1_bound = false});
    AddSampleBoard(door.Drive(), {"QUORVEL.CFG"});
    if (c.configuration) door.Drive().AddFile("C:\\QUORVEL.CFG", *c.configuration);
    door.DoorUnderTest().StartOnIncompleteMachine();
    EXPECT_EQ(door.Run(), 0);
    EXPECT_EQ(door.HandOff(), c.hand_off);
    EXPECT_EQ(door.State().OpenResult, 0);
    EXPECT_TRUE(door.ScreenRows().empty());
    EXPECT_EQ(door.Clock().Now(), machine::Nanos::zero());
  }
}

TEST(PortSteps, ResultMessagesGoToTheLocalScreenOnly) {
  // A result message as standard output shows it: its lines, then the blank line.
  const auto shown = [](std::span<const std::string> lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += AsLine(line);
    return bytes + AsLine(door::kBlankLine);
  };
  struct Case {
    const char* name;
    DoorSetup setup;
    std::string shown_first;
  };
  const sim::ConsoleRedirection out{.input = false, .output = true};
  const Case cases[] = {
      {"installed", {.redirection = out}, ""},
      {"no UART at the port",
       {.redirection = out, .com1_bound = false},
       shown(door::kInvalidPortLines)},
      {"no memory for the buffers",
       {.redirection = out, .arena_paragraphs = 0x1000 + 0x40},
       shown(door::kNoBufferMemoryLines)},
  };
  for (const Case& c : cases) {
    SimulatedDoor door(c.setup);
    AddSampleBoard(door.Drive());
    // The first key answers a result's key wait; the choice comes after.
    door.Console().AddKeyAt(milliseconds(10), Key::OfCharacter('x'));
    door.Console().AddKeyAt(milliseconds(20), Key::OfCharacter('1'));
    door.Run();
    const std::string& out_bytes = door.Console().StandardOutput();
    EXPECT_EQ(out_bytes.substr(0, c.shown_first.size() + kWelcome.size()), c.shown_first + kWelcome)
        << c.name;
    EXPECT_EQ(door.Sent().find("com port"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::testing
