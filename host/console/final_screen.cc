#include "host/console/final_screen.h"

namespace quorvel::machine {

int LastWrittenRow(const ScreenModel& screen) {
  for (int row = kScreenRows; row >= 1; --row) {
    if (!screen.RowText(row).empty()) return row;
  }
  return 0;
}

}  // namespace quorvel::machine
