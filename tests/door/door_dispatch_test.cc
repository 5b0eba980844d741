// The hand-off dispatch: which line CORREO.BAT gets for each key and menu length, and
// which exit follows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

const std::string kBefore = "a longer text that an earlier run left here\r\n";

std::string MenuOf(int lines) {
  std::string menu;
  for (int i = 1; i <= lines; ++i) menu += "entry " + std::to_string(i) + "\r\n";
  return menu;
}

struct DispatchCase {
  int menu_lines;
  char key;
  std::string hand_off;  // kBefore when the file is left as it was
  bool line_kept;
};

TEST(Dispatch, KeyAndMenuLengthChooseTheLineAndTheExit) {
  const DispatchCase cases[] = {
      // five entries: the first three carry the caller on, the last two hang up
      {5, '1', "CALL ONE 2400 1 AAA BBB\r\n", true},
      {5, '3', "CALL THREE 2400 1 AAA BBB\r\n", true},
      {5, '4', kAfterCall, false},
      {5, '5', kAfterCall, false},
      {5, '0', "CALL ZERO 2400 1 AAA BBB\r\n", true},
      {5, 'a', "CALL ALPHA 2400 1 AAA BBB\r\n", true},  // a and A read A.TXT
      {5, 'A', "CALL ALPHA 2400 1 AAA BBB\r\n", true},
      {5, 'b', kBefore, false},  // no B.TXT
      // one entry: 1 takes the first rule, 0 and non-digits the second
      {1, '1', kAfterCall, false},
      {1, '0', kAfterCall, false},
      {1, 'a', kAfterCall, false},
      // no entries: 0 and non-digits take the first rule
      {0, '0', kAfterCall, false},
      {0, 'a', kAfterCall, false},
      // two entries: both digits hang up, 0 carries on
      {2, '2', kAfterCall, false},
      {2, '1', kAfterCall, false},
      {2, '0', "CALL ZERO 2400 1 AAA BBB\r\n", true},
  };
  for (const DispatchCase& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\BBS.MNU", MenuOf(c.menu_lines));
    door.Drive().AddFile("C:\\0.TXT", "CALL ZERO\r\n");
    door.Drive().AddFile("C:\\1.TXT", "CALL ONE\r\n");
    door.Drive().AddFile("C:\\3.TXT", "CALL THREE\r\n");
    door.Drive().AddFile("C:\\A.TXT", "CALL ALPHA\r\n");
    door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter(static_cast<uint8_t>(c.key)));
    EXPECT_EQ(door.Run(), 0);
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.menu_lines << " entries, key " << c.key;
    EXPECT_EQ(!door.DtrDropped(), c.line_kept) << c.menu_lines << " entries, key " << c.key;
  }
}

TEST(Dispatch, HandOffLineIsTheItemCommandAndTheFourFieldsUntrimmed) {
  struct Case {
    const char* item_file;
    std::vector<std::string> args;
    std::string hand_off;
  };
  const Case cases[] = {
      {"CALL JUMP7, B\r\n", {"2400", "1", "AAA", "BBB", "CCC"}, "CALL JUMP7 2400 1 AAA BBB CCC\r\n"},
      {"\r\nsecond line\r\n", {"2400", "1", "x", "y"}, " 2400 1 X Y\r\n"},  // empty first line
      {"  \"QUOTED, KEPT\"  \r\n", {"9600", "1X", "a", "b  "}, "QUOTED, KEPT 9600 1 A B  \r\n"},
  };
  for (const Case& c : cases) {
    SimulatedDoor door({.args = c.args});
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\1.TXT", c.item_file);
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('1'));
    door.Run();
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.item_file;
  }
}

TEST(Dispatch, EmptyAfterCallCommandWritesJustTheLineEnd) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Drive().AddFile("C:\\QUORVEL.CFG", "x\r\n2400\r\nN\r\nx\r\n\r\n");
  door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('5'));
  door.Run();
  EXPECT_EQ(door.HandOff(), "\r\n");
}

TEST(Dispatch, ItemFileThatFailsToReadLeavesTheHandOffFileAlone) {
  for (const char* item : {"", "\x1A", "    "}) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\1.TXT", item);
    door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('1'));
    door.Run();
    EXPECT_EQ(door.HandOff(), kBefore) << "item file '" << item << "'";
    EXPECT_TRUE(door.DtrDropped());
  }
}

TEST(Dispatch, ReadOnlyHandOffFileIsLeftAloneAndTheDoorHangsUp) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Drive().AddFile("C:\\CORREO.BAT", kBefore, /*read_only=*/true);
  door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('1'));
  EXPECT_EQ(door.Run(), 0);
  EXPECT_EQ(door.HandOff(), kBefore);
  EXPECT_TRUE(door.DtrDropped());
}

TEST(Dispatch, StartUpRecoveryThatCannotWriteTheHandOffFileEndsWithoutLooping) {
  // The configuration is short and the hand-off file read-only: the start-up route's
  // dispatch fails as well, and the run hangs up instead of recovering again.
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Drive().AddFile("C:\\QUORVEL.CFG", "x\r\n2400\r\n");
  door.Drive().AddFile("C:\\CORREO.BAT", kBefore, /*read_only=*/true);
  EXPECT_EQ(door.Run(), 0);
  EXPECT_EQ(door.HandOff(), kBefore);
  EXPECT_EQ(door.Runtime().Files().OpenCount(), 0);
  EXPECT_EQ(door.Sent(), "");
}

}  // namespace
}  // namespace quorvel::testing
