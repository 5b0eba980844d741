/*
 * Drives the screen model byte by byte and checks what lands in its cells and where the cursor
 * goes, with rows and columns counted from 1. PutByte stores a byte whatever its value and LineEnd
 * moves down a row, while WriteTeletype sits on top and turns control bytes into cursor movement.
 * Each case builds its own screen, so nothing carries over between them.
 */
#include "machine/dos/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/dos/teletype.h"

namespace quorvel::machine {
namespace {

// Goes straight to PutByte, with no control byte handling on the way. The cast gives bytes from
// 80h up their unsigned value where char is signed.
void Put(machine::dos::ScreenModel& screen, const std::string& bytes) {
  for (const char c : bytes) screen.PutByte(static_cast<uint8_t>(c));
}

TEST(ScreenModel, StartsBlankWithCursorTopLeft) {
  machine::dos::ScreenModel screen;
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.ColumnsLeft(), machine::dos::kScreenColumns);
  EXPECT_EQ(screen.RowBytes(1), std::string(machine::dos::kScreenColumns, ' '));
  EXPECT_EQ(screen.RowText(machine::dos::kScreenRows), "");
}

TEST(ScreenModel, FullRowHoldsTheCursorAtTheEdgeUntilTheNextByte) {
  machine::dos::ScreenModel screen;
  Put(screen, std::string(machine::dos::kScreenColumns, 'a'));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), machine::dos::kScreenColumns);
  // The column reads 80 and does not go past it, so a count of 0 left is what marks the row as
  // full.
  EXPECT_EQ(screen.ColumnsLeft(), 0);
  EXPECT_EQ(screen.RowText(2), "");

  // The held wrap happens before the byte is stored: 'b' takes row 2, column 1, and leaves the
  // cursor at column 2.
  screen.PutByte('b');
  EXPECT_EQ(screen.RowText(1), std::string(machine::dos::kScreenColumns, 'a'));
  EXPECT_EQ(screen.RowText(2), "b");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST(ScreenModel, LineEndAfterAFullRowTakesNoExtraRow) {
  machine::dos::ScreenModel screen;
  Put(screen, std::string(machine::dos::kScreenColumns, 'a'));
  // The line end uses up the held wrap. Wrapping first and then ending the line would leave the
  // cursor on row 3.
  screen.LineEnd();
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenModel, LineEndOnTheBottomPrintRowScrollsRowsOneTo24Only) {
  machine::dos::ScreenModel screen;
  screen.SetCursor(machine::dos::kScreenRows, 1);
  Put(screen, "status");
  screen.SetCursor(1, 1);
  // Line ends 1 to 23 just move the cursor down, so "row24" is written on row 24 and the scroll
  // then lifts it to row 23.
  for (int row = 1; row <= machine::dos::kPrintRegionRows; ++row) {
    Put(screen, "row" + std::to_string(row));
    screen.LineEnd();
  }
  // The 24th line end scrolled once: row 1 went out, row 24 is blank and holds the cursor.
  EXPECT_EQ(screen.RowText(1), "row2");
  EXPECT_EQ(screen.RowText(machine::dos::kPrintRegionRows - 1), "row24");
  EXPECT_EQ(screen.RowText(machine::dos::kPrintRegionRows), "");
  EXPECT_EQ(screen.RowText(machine::dos::kScreenRows), "status");
  EXPECT_EQ(screen.CursorRow(), machine::dos::kPrintRegionRows);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenModel, ControlBytesAreStoredAsGlyphs) {
  machine::dos::ScreenModel screen;
  // The length is given because the string starts with a zero byte, where a plain C string would
  // end at once.
  Put(screen, std::string("\x00\x07\x09\x0a\x1b\xff", 6));
  EXPECT_EQ(screen.RowText(1), std::string("\x00\x07\x09\x0a\x1b\xff", 6));
  EXPECT_EQ(screen.CursorColumn(), 7);
}

TEST(ScreenModel, ClearBlanksEveryRowAndHomesTheCursor) {
  machine::dos::ScreenModel screen;
  screen.SetCursor(machine::dos::kScreenRows, 5);
  Put(screen, "x");
  screen.SetCursor(3, 9);
  Put(screen, "y");
  const uint64_t before = screen.Revision();
  screen.Clear();
  EXPECT_GT(screen.Revision(), before);
  for (int row = 1; row <= machine::dos::kScreenRows; ++row) EXPECT_EQ(screen.RowText(row), "") << row;
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenModel, RowTextTrimsOnlyTrailingBlanks) {
  machine::dos::ScreenModel screen;
  Put(screen, "  a b  ");
  EXPECT_EQ(screen.RowText(1), "  a b");
  EXPECT_EQ(screen.RowBytes(1), "  a b" + std::string(machine::dos::kScreenColumns - 5, ' '));
}

TEST(Teletype, ControlBytesMoveTheCursor) {
  struct Case {
    std::string bytes;
    std::string row1;
    std::string row2;
    int row;
    int column;
  };
  // A backspace moves without erasing: after "abc" two of them go from column 4 to 2, X replaces
  // b, and c stays. The tab goes from column 2 to 9, so b lands there and the cursor ends at 10.
  const Case cases[] = {
      {"ab\r\ncd", "ab", "cd", 2, 3},
      {"abc\rX", "Xbc", "", 1, 2},
      {"ab\ncd", "ab", "  cd", 2, 5},  // a line feed keeps the column
      {"abc\b\bX", "aXc", "", 1, 3},
      {"\bX", "X", "", 1, 2},          // no backspace past column 1
      {"a\tb", "a       b", "", 1, 10},
      {"\a", "", "", 1, 1},            // the bell shows nothing
      {"\x01\x1b", "\x01\x1b", "", 1, 3},
  };
  for (const Case& c : cases) {
    machine::dos::ScreenModel screen;
    machine::dos::WriteTeletype(screen, c.bytes);
    EXPECT_EQ(screen.RowText(1), c.row1) << "bytes=" << c.bytes;
    EXPECT_EQ(screen.RowText(2), c.row2) << "bytes=" << c.bytes;
    EXPECT_EQ(screen.CursorRow(), c.row) << "bytes=" << c.bytes;
    EXPECT_EQ(screen.CursorColumn(), c.column) << "bytes=" << c.bytes;
  }
}

}  // namespace
}  // namespace quorvel::machine
