/*
 * The scan runs upward from the bottom, so blank rows between written ones are counted.
 */
#include "host/console/final_screen.h"

namespace quorvel::host::console {

int LastWrittenRow(const machine::dos::ScreenModel& screen) {
  for (int row = machine::dos::kScreenRows; row >= 1; --row) {
    if (!screen.RowText(row).empty()) return row;
  }
  return 0;
}

}  // namespace quorvel::host::console
