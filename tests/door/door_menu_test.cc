// The welcome, the menu and the wait for a choice.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

const std::string& kMenu = kSampleMenu;

// The cast keeps a char with its top bit set in the range 128 to 255 where char is signed; without
// it the value would be negative.
Key Char(char c) { return Key::OfCharacter(static_cast<uint8_t>(c)); }

TEST(Menu, ItemsAreSentAsTheItemRuleReadsThem) {
  struct Case {
    std::string file;
    std::string sent;  // after the welcome
    int16_t count;
  };
  // Splitting and counting go together: the comma in the first case makes two items of one line,
  // while the quoted comma in the second stays inside its item along with the padding. The NUL
  // case passes its length, 6, because a string built from the bare literal would stop at the NUL.
  const Case cases[] = {
      {"Boards, files\r\n", "Boards\r\nfiles\r\n", 2},
      {"   padded   \r\n\"   quoted, kept   \"\r\n", "padded\r\n   quoted, kept   \r\n", 2},
      {"one\r\n\r\nthree\r\n", "one\r\nthree\r\n", 3},  // an empty line counts, sends nothing
      {"a\nb\nc\n", "abc\r\n", 1},                       // bare line feeds run together
      {std::string("n\0ul\r\n", 6), "nul\r\n", 1},  // NUL bytes are dropped
      {"last line without end", "last line without end\r\n", 1},
      {"one\r\n\x1Atwo\r\n", "one\r\n", 1},  // Ctrl-Z ends the file
  };
  for (const Case& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\BBS.MNU", c.file);
    // Zero is accepted whatever the item count, so one key ends the wait and the display is sent
    // once.
    door.Console().AddKeyAt(milliseconds(100), Char('0'));
    door.Run();
    EXPECT_EQ(door.Sent(), kWelcome + c.sent) << c.file;
    EXPECT_EQ(door.State().MenuCount, c.count) << c.file;
  }
}

TEST(Menu, BlanksAfterTheLastLineEndFailTheReadAndHangUp) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  // The three blanks keep the file from being at its end after "one", so another read starts and
  // finds no item. Text without a line end would still have been an item.
  door.Drive().AddFile("C:\\BBS.MNU", "one\r\n   ");
  door.Console().AddKeyAt(milliseconds(100), Char('1'));
  door.Run();
  EXPECT_EQ(door.ScreenRows().back(), "one");
  EXPECT_EQ(door.HandOff(), std::nullopt);
  EXPECT_TRUE(door.DtrDropped());
}

TEST(Menu, MoreItemsThanTheCountHoldsEndThroughTheMenuRoute) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  // An earlier hand-off file shows that the run left it alone; key 1, had it been reached, would
  // have replaced the text.
  door.Drive().AddFile("C:\\CORREO.BAT", "before\r\n");
  std::string menu;
  // Each empty line counts as one item, so the 32768th asks for one more than an int16_t can hold.
  // The count stays at 32767.
  for (int i = 0; i < 32768; ++i) menu += "\r\n";
  door.Drive().AddFile("C:\\BBS.MNU", menu);
  door.Console().AddKeyAt(milliseconds(100), Char('1'));
  EXPECT_EQ(door.Run(), 0);
  EXPECT_EQ(door.State().MenuCount, 32767);
  EXPECT_EQ(door.HandOff(), "before\r\n");
  EXPECT_TRUE(door.DtrDropped());
  // The count fails while the menu file is still open, so this checks that the error route closes
  // it.
  EXPECT_EQ(door.Runtime().Files().OpenCount(), 0);
}

TEST(Choice, DigitAboveTheMenuIsTurnedAwayAndTheDisplayRepeated) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Console().AddKeyAt(milliseconds(100), Char('7'));
  door.Console().AddKeyAt(milliseconds(200), Char('2'));
  door.Run();
  const std::string invalid = AsLine(door::kInvalidNumberLead + " 5");
  EXPECT_EQ(door.Sent(), kWelcome + kMenu + invalid + kWelcome + kMenu);
  EXPECT_EQ(door.HandOff(), "CALL SISTER 2400 1 AAA BBB\r\n");
  // The screen is not cleared between the two displays.
  const std::vector<std::string> rows = door.ScreenRows();
  // One display takes 9 rows: welcome, blank, prompt, blank and five entries. Two displays and the
  // message make 9 + 1 + 9 = 19, with the message at index 9. The assertion must stop the test on
  // a mismatch, since the next check indexes the rows.
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[9], door::kInvalidNumberLead + " 5");
}

TEST(Choice, WithAnEmptyMenuEveryDigitButZeroIsTurnedAway) {
  for (char digit = '1'; digit <= '9'; ++digit) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\BBS.MNU", "");
    door.Console().AddKeyAt(milliseconds(100), Char(digit));
    door.Console().AddKeyAt(milliseconds(200), Char('0'));
    door.Run();
    EXPECT_EQ(door.Sent(), kWelcome + AsLine(door::kInvalidNumberLead + " 0") + kWelcome)
        << digit;
    // With no items, zero hands off CALL GOODBYE; with the five-item sample menu it leaves the
    // hand-off file as it was.
    EXPECT_EQ(door.HandOff(), "CALL GOODBYE\r\n") << digit;
  }
}

TEST(Choice, KeysThatAreNoDigitPassWithSelectionZero) {
  struct Case {
    const char* name;
    void (*send)(SimulatedDoor&);
    std::string choice;
  };
  // A key without a character is stored as two bytes, NUL and then its code; code 59 is the
  // semicolon. The explicit length keeps the NUL.
  const Case cases[] = {
      {"0", [](SimulatedDoor& d) { d.Console().AddKeyAt(milliseconds(100), Char('0')); }, "0"},
      {"A", [](SimulatedDoor& d) { d.Console().AddKeyAt(milliseconds(100), Char('A')); }, "A"},
      {"F1", [](SimulatedDoor& d) { d.Console().AddKeyAt(milliseconds(100), Key::OfCode(59)); },
       std::string("\0;", 2)},
      {"CR from the line", [](SimulatedDoor& d) { d.Line().ArriveAt(milliseconds(100), "\r"); }, "\r"},
  };
  for (const Case& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\CORREO.BAT", "before\r\n");
    c.send(door);
    door.Run();
    EXPECT_EQ(door.State().ChoiceKey, c.choice) << c.name;
    EXPECT_EQ(door.State().Selection, 0) << c.name;
    // No item file for any of them: the hand-off file is left as it was.
    EXPECT_EQ(door.HandOff(), "before\r\n") << c.name;
  }
}

TEST(Choice, LocalKeyWinsOverAByteReceivedInTheSamePoll) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Line().ArriveAt(milliseconds(100), "1");
  door.Console().AddKeyAt(milliseconds(100), Char('2'));
  door.Run();
  // Entry 1 would have handed off CALL MAILNET, so this command proves that the keyboard's 2 was
  // used.
  EXPECT_EQ(door.HandOff(), "CALL SISTER 2400 1 AAA BBB\r\n");
  EXPECT_EQ(door.Com().ComInCount(), 0) << "the received byte is gone";
}

TEST(Choice, QueuedBytesAreTakenByTheNextWait) {
  // 9 is turned away; the Enter behind it is the next wait's key, with Selection 0.
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Drive().AddFile("C:\\CORREO.BAT", "before\r\n");
  door.Line().ArriveAt(milliseconds(100), "9\r");
  door.Run();
  EXPECT_EQ(door.State().ChoiceKey, "\r");
  EXPECT_EQ(door.HandOff(), "before\r\n");  // "\r.TXT" is a bad file name
  // The message starts right after one full display, so the 9 was refused in the first wait.
  EXPECT_EQ(door.Sent().find(door::kInvalidNumberLead), kWelcome.size() + kMenu.size());
}

TEST(IdleLimit, KeyInTheLastPollIsDroppedAndOneBeforeIsTaken) {
  struct Case {
    int64_t key_at_ms;  // the poll i runs at i ms after the wait began
    bool taken;
  };
  // The limit is 300000 polls, numbered from 0, so the last runs at 299999 ms and the one before
  // it at 299998 ms.
  for (const Case c : {Case{299998, true}, Case{299999, false}}) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Console().AddKeyAt(milliseconds(c.key_at_ms), Char('1'));
    door.Run();
    // The sample board starts without a hand-off file, so one exists only if the key was taken.
    EXPECT_EQ(door.HandOff().has_value(), c.taken) << c.key_at_ms;
    EXPECT_EQ(door.ScreenRows().back() == door::kCallBackLine, !c.taken)
        << c.key_at_ms;
  }
}

TEST(IdleLimit, PollsCountedInAnEarlierWaitShortenTheNext) {
  // The first wait's key comes in its 12345th poll, leaving 12345 polls counted; the
  // second wait then reaches the limit after 300000 - 12345 = 287655 polls.
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  door.Console().AddKeyAt(milliseconds(12344), Char('7'));
  door.Run();
  // Ten cycles with no polls left over make up the 300000, which is 30000 polls to a cycle.
  EXPECT_EQ(door.State().IdleCycles, 10);
  EXPECT_EQ(door.State().IdlePolls, 0);
  EXPECT_EQ(door.ScreenRows().back(), door::kCallBackLine);
  // The second wait's first poll runs at 12344 ms, the same moment as the first wait's last one.
  // Its 287655 polls therefore end 287654 ms later, at 299998 ms, one less than in a run with a
  // single idle wait.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(door.Clock().Now()),
            milliseconds(12344 + 287654));
}

}  // namespace
}  // namespace quorvel::testing
