// Whole runs on the simulated machine, one per way a run can end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string& kMenu = kSampleMenu;
const std::string kEarlier = "left by an earlier run\r\n";

struct PathCase {
  const char* name;
  // A file left out of the sample board ("" for none).
  std::string_view without;
  // Sets the board and the caller up.
  void (*script)(SimulatedDoor&);
  std::optional<std::string> hand_off;
  // DTR dropped at the end: the hang-up exit with the port open. (With the port never
  // opened neither exit touches the line.)
  bool hung_up;
};

void LocalKey(SimulatedDoor& door, char key) {
  door.Console().AddKeyAt(milliseconds(250), Key::OfCharacter(static_cast<uint8_t>(key)));
}

const PathCase kPaths[] = {
    // a menu entry other than the last two
    {"entry from the keyboard", "", [](SimulatedDoor& d) { LocalKey(d, '1'); },
     "CALL MAILNET 2400 1 AAA BBB\r\n", false},
    {"entry from the line", "", [](SimulatedDoor& d) { d.Line().ArriveAt(milliseconds(300), "3"); },
     "CALL GAMES 2400 1 AAA BBB\r\n", false},
    // one of the last two entries
    {"second-last entry", "", [](SimulatedDoor& d) { LocalKey(d, '4'); }, "CALL GOODBYE\r\n", true},
    {"last entry", "", [](SimulatedDoor& d) { LocalKey(d, '5'); }, "CALL GOODBYE\r\n", true},
    // carrier lost while the caller chooses
    {"carrier lost", "", [](SimulatedDoor& d) { d.Line().SetCarrierAt(seconds(5), false); },
     "CALL GOODBYE\r\n", true},
    // an error while the start-up route is armed
    // (the port is never opened on these three)
    {"configuration missing", "QUORVEL.CFG", [](SimulatedDoor& d) { LocalKey(d, '1'); },
     "\r\n", false},
    {"configuration of four lines", "", [](SimulatedDoor& d) {
       d.Drive().AddFile("C:\\QUORVEL.CFG", "x\r\n2400\r\nN\r\nx\r\n");
       LocalKey(d, '1');
     },
     "\r\n", false},
    {"locked rate beyond 32 bits", "",
     [](SimulatedDoor& d) {
       d.Drive().AddFile("C:\\QUORVEL.CFG", "x\r\n1E10\r\nY\r\nx\r\nCALL AFTER\r\n");
       LocalKey(d, '1');
     },
     "CALL AFTER\r\n", false},
    // an error while the menu route is armed
    {"menu missing", "BBS.MNU",
     [](SimulatedDoor& d) {
       d.Drive().AddFile("C:\\CORREO.BAT", kEarlier);
       LocalKey(d, '1');
     },
     kEarlier, true},
    {"item file missing", "",
     [](SimulatedDoor& d) {
       d.Drive().AddFile("C:\\CORREO.BAT", kEarlier);
       LocalKey(d, '0');
     },
     kEarlier, true},
};

TEST(DoorPaths, EachWayOutWritesItsHandOffAndTakesItsExit) {
  for (const PathCase& c : kPaths) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive(), {c.without});
    c.script(door);
    EXPECT_EQ(door.Run(), 0) << c.name;
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.name;
    EXPECT_EQ(door.DtrDropped(), c.hung_up) << c.name;
    EXPECT_EQ(door.Runtime().Files().OpenCount(), 0) << c.name;
  }
}

TEST(DoorPaths, TheCallerSeesTheWelcomeAndTheMenuAndTheScreenTheSame) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  LocalKey(door, '2');
  door.Run();
  EXPECT_EQ(door.Sent(), kWelcome + kMenu);
  const std::vector<std::string> rows{door::kWelcomeLine, "", door::kChoicePromptLine, "",
                                      "1 Mail", "2 Sister board", "3 Games", "4 Back to the board",
                                      "5 Hang up"};
  EXPECT_EQ(door.ScreenRows(), rows);
  EXPECT_TRUE(door.DtrRaised());
}

TEST(DoorPaths, CarrierLossIsNoticedAtTheNextWatchTick) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Line().SetCarrierAt(seconds(5), false);
  door.Run();
  EXPECT_EQ(door.ScreenRows().back(), door::kCarrierLostLine);
  // Ticks come every 36 timer ticks (1.977 s); the third one is the first after 5 s.
  EXPECT_GE(door.Clock().Now(), seconds(5));
  EXPECT_LT(door.Clock().Now(), milliseconds(6000));
}

TEST(DoorPaths, IdleCallerIsToldToCallBackAndHungUpOn) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Run();
  EXPECT_EQ(door.HandOff(), std::nullopt);
  EXPECT_EQ(door.ScreenRows().back(), door::kCallBackLine);
  // The port went on sending between the steps that follow the message, so all of it
  // reached the caller before the exit dropped DTR and the line hung up.
  EXPECT_EQ(door.Sent(), kWelcome + kMenu + "Call back when you are there.....\r\n");
  EXPECT_TRUE(door.DtrDropped());
  EXPECT_TRUE(door.Line().HungUp());
  // 300000 polls of one millisecond each.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(door.Clock().Now()), milliseconds(299999));
}

TEST(DoorPaths, CommandLineThatCannotBeSplitEndsInTheFatalReport) {
  SimulatedDoor door({.args = {"2400", "1"}});
  AddSampleBoard(door.Drive());
  door.Console().AddKeyAt(seconds(1), Key::OfCharacter('x'));
  EXPECT_EQ(door.Run(), 0);
  EXPECT_EQ(door.HandOff(), std::nullopt);
  const std::string& out = door.Console().StandardOutput();
  EXPECT_EQ(out.rfind("\r\nIllegal function call in line No line number in module QUORVEL  at address ", 0),
            0u)
      << out;
  EXPECT_NE(out.find("Hit any key to return to system"), std::string::npos) << out;
  EXPECT_EQ(door.Line().OutputHistory().size(), 1u) << "the port was touched";
}

}  // namespace
}  // namespace quorvel::testing
