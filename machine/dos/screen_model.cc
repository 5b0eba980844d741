/*
 * Holds the screen as rows of cells plus a 1-based cursor, and subtracts 1 only when indexing.
 * PutByte leaves the wrap after column 80 pending, and the next PutByte carries it out through
 * LineEnd. Changed runs in each step, so a byte that wraps raises the revision by three.
 */
#include "machine/dos/screen_model.h"

#include <algorithm>

namespace quorvel::machine::dos {

namespace {
constexpr int kPastRightEdge = kScreenColumns + 1;
}  // namespace

ScreenModel::ScreenModel() {
  for (Row& row : cells_) row.fill(kBlankCell);
}

void ScreenModel::PutByte(uint8_t byte) {
  // Column 81 would index past the row, so the wrap comes first. On row 25 it returns to column 1
  // of that same row.
  if (column_ == kPastRightEdge) LineEnd();
  cells_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(column_ - 1)] = byte;
  ++column_;
  Changed();
}

void ScreenModel::LineEnd() {
  CarriageReturn();
  LineFeed();
}

void ScreenModel::CarriageReturn() {
  column_ = 1;
  Changed();
}

void ScreenModel::LineFeed() {
  if (row_ >= kPrintRegionRows) {
    // The last screen row takes no printing: a cursor placed there stays there.
    if (row_ == kPrintRegionRows) ScrollPrintRegion();
  } else {
    ++row_;
  }
  Changed();
}

void ScreenModel::ScrollPrintRegion() {
  std::move(cells_.begin() + 1, cells_.begin() + kPrintRegionRows, cells_.begin());
  // The move leaves row 24's old bytes in place, so they are blanked here.
  cells_[kPrintRegionRows - 1].fill(kBlankCell);
}

void ScreenModel::Clear() {
  for (Row& row : cells_) row.fill(kBlankCell);
  row_ = 1;
  column_ = 1;
  Changed();
}

void ScreenModel::SetCursor(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
  Changed();
}

uint8_t ScreenModel::Cell(int row, int column) const {
  return cells_.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1));
}

std::string ScreenModel::RowBytes(int row) const {
  const Row& cells = cells_.at(static_cast<size_t>(row - 1));
  return std::string(cells.begin(), cells.end());
}

std::string ScreenModel::RowText(int row) const {
  std::string text = RowBytes(row);
  // In an all-blank row the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(static_cast<char>(kBlankCell)) + 1);
  return text;
}

}  // namespace quorvel::machine::dos
