// The addresses the fatal report shows for the calls of the door and of its serial driver
// that can fail. They are pinned: the same failure must show the same address in every
// build, so a board's operator can tell two reports apart and match them to a cause. A new
// site takes an address of its own; none may change, and no two may share one.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "door/raising_sites.h"
#include "runtime/fatal_report.h"
#include "serial/raising_sites.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using std::chrono::seconds;

struct PinnedSite {
  const char* name;
  rt::Site site;
  const char* address;
};

// clang-format off
const PinnedSite kPinnedSites[] = {
    {"cut rate field", door::site::kCutRateField, "1000:0031"},
    {"cut after rate", door::site::kCutAfterRate, "1000:0047"},
    {"cut port field", door::site::kCutPortField, "1000:005D"},
    {"cut after port", door::site::kCutAfterPort, "1000:0073"},
    {"cut third field", door::site::kCutThirdField, "1000:0089"},
    {"cut rest field", door::site::kCutRestField, "1000:009F"},
    {"port number value", door::site::kPortNumberValue, "1000:00BA"},
    {"port number floor", door::site::kPortNumberFloor, "1000:00C4"},
    {"rate value", door::site::kRateValue, "1000:00DE"},
    {"rate round", door::site::kRateRound, "1000:00E8"},
    {"open configuration", door::site::kOpenConfiguration, "1000:0112"},
    {"read config line 1", door::site::kReadConfigLine1, "1000:0129"},
    {"read config line 2", door::site::kReadConfigLine2, "1000:013A"},
    {"read config line 3", door::site::kReadConfigLine3, "1000:014B"},
    {"read config line 4", door::site::kReadConfigLine4, "1000:015C"},
    {"read config line 5", door::site::kReadConfigLine5, "1000:016D"},
    {"machine incomplete", door::site::kMachineIncomplete, "1000:01AD"},
    {"close configuration on failure", door::site::kCloseConfigurationOnFailure, "1000:0183"},
    {"close configuration", door::site::kCloseConfiguration, "1000:0194"},
    {"arm carrier watch", door::site::kArmCarrierWatch, "1000:01C6"},
    {"end program", door::site::kEndProgram, "1000:01F3"},
    {"open menu", door::site::kOpenMenu, "1000:0215"},
    {"menu at end", door::site::kMenuAtEnd, "1000:0229"},
    {"read menu line", door::site::kReadMenuLine, "1000:023A"},
    {"count menu line", door::site::kCountMenuLine, "1000:024E"},
    {"close menu", door::site::kCloseMenu, "1000:0262"},
    {"count idle cycles", door::site::kCountIdleCycles, "1000:0291"},
    {"choice value", door::site::kChoiceValue, "1000:02B3"},
    {"choice round", door::site::kChoiceRound, "1000:02BD"},
    {"join invalid number", door::site::kJoinInvalidNumber, "1000:02D8"},
    {"join item file name", door::site::kJoinItemFileName, "1000:0314"},
    {"open item file", door::site::kOpenItemFile, "1000:0328"},
    {"read item command", door::site::kReadItemCommand, "1000:0339"},
    {"close item file", door::site::kCloseItemFile, "1000:034A"},
    {"open hand-off file", door::site::kOpenHandOffFile, "1000:035E"},
    {"join field separator", door::site::kJoinFieldSeparator, "1000:0377"},
    {"join field", door::site::kJoinField, "1000:0385"},
    {"write hand-off line", door::site::kWriteHandOffLine, "1000:03A2"},
    {"close hand-off file", door::site::kCloseHandOffFile, "1000:03B3"},
    {"open after-call file", door::site::kOpenAfterCallFile, "1000:03E1"},
    {"write after-call line", door::site::kWriteAfterCallLine, "1000:03F5"},
    {"close after-call file", door::site::kCloseAfterCallFile, "1000:0406"},
    {"open shrinks pool", serial::site::kOpenShrinksPool, "2000:0024"},
    {"close grows pool", serial::site::kCloseGrowsPool, "2000:0061"},
    {"upper parity letter", serial::site::kUpperParityLetter, "2000:0107"},
};
// clang-format on

TEST(RaisingSites, EverySiteShowsItsPinnedAddressAndNoOtherSitesAddress) {
  std::set<std::string> seen;
  for (const PinnedSite& pinned : kPinnedSites) {
    const std::string address = rt::CodeAddressText(pinned.site);
    EXPECT_EQ(address, pinned.address) << pinned.name;
    EXPECT_TRUE(seen.insert(address).second) << pinned.name << " shares " << address;
  }
}

// The one fatal report of an ordinary run: a command line with fewer than three blanks
// fails where the field it lacks is cut, at that call's pinned address.
TEST(RaisingSites, ACommandLineThatCannotBeSplitShowsThePinnedAddress) {
  struct Case {
    std::vector<std::string> args;
    const char* address;
  };
  const Case cases[] = {
      {{"2400"}, "1000:0031"},
      {{"2400", "1"}, "1000:0089"},
      {{"2400", "1", "AAA"}, "1000:0089"},
  };
  for (const Case& c : cases) {
    SimulatedDoor door({.args = c.args});
    AddSampleBoard(door.Drive());
    door.Console().AddKeyAt(seconds(1), machine::Key::OfCharacter('x'));
    EXPECT_EQ(door.Run(), 0);
    const std::string report = "\r\nIllegal function call in line No line number in module QUORVEL  at address " +
                               std::string(c.address) + "\r\n";
    EXPECT_EQ(door.Console().StandardOutput().substr(0, report.size()), report) << c.args.size() << " fields";
  }
}

}  // namespace
}  // namespace quorvel::testing
