// The local text screen: 80 columns by 25 rows of one-byte cells and a cursor. It is the
// truth for what the local screen shows; the host console only renders it and tests read
// it back. Rows 1 to 24 are where printing happens and what scrolls; row 25 is left alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::machine::dos {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// The bottom row of the region that printing uses and scrolls.
inline constexpr int kPrintRegionRows = 24;
inline constexpr uint8_t kBlankCell = 32;

class ScreenModel {
 public:
  // A blank screen with the cursor at row 1, column 1.
  ScreenModel();

  // Shows `byte` at the cursor as the display shows any byte (every value is a glyph) and
  // moves the cursor one column right. Writing the last column leaves the cursor past the
  // right edge; the next byte shown then continues at column 1 of the next row, so a row
  // filled exactly and followed by a line end takes no extra row.
  void PutByte(uint8_t byte);
  // Column 1 of the next row; on the bottom row of the print region the region scrolls up
  // by one row instead and the cursor stays on that row.
  void LineEnd();
  // Column 1 of the cursor's row.
  void CarriageReturn();
  // The cursor's column on the next row, scrolling the print region on its bottom row.
  void LineFeed();
  // Every row blank, cursor at row 1, column 1.
  void Clear();

  // Moves the cursor; rows and columns outside the screen are clamped to it.
  void SetCursor(int row, int column);

  // 1-based cursor position. While the cursor is past the right edge the column is 80.
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_ > kScreenColumns ? kScreenColumns : column_; }
  // Columns from the cursor to the right edge, the cursor's own included; 0 past the edge.
  int ColumnsLeft() const { return kScreenColumns - column_ + 1; }

  // The byte of one cell; rows and columns are 1-based and must lie on the screen.
  uint8_t Cell(int row, int column) const;
  // A row's 80 bytes, and the same with the blanks at its end removed.
  std::string RowBytes(int row) const;
  std::string RowText(int row) const;

  // Counts every change of the model, so a renderer can tell whether anything changed.
  uint64_t Revision() const { return revision_; }

 private:
  using Row = std::array<uint8_t, kScreenColumns>;
  void ScrollPrintRegion();
  void Changed() { ++revision_; }

  std::array<Row, kScreenRows> cells_{};
  int row_ = 1;
  // 1 to 80, or 81 while the cursor is past the right edge.
  int column_ = 1;
  uint64_t revision_ = 0;
};

}  // namespace quorvel::machine::dos
