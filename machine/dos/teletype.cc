/*
 * Turns each byte into calls on the screen model, which holds all the state between calls.
 */
#include "machine/dos/teletype.h"

#include <cstdint>

#include "machine/ascii.h"

namespace quorvel::machine::dos {

namespace {
}  // namespace

void WriteTeletype(ScreenModel& screen, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case ascii::kBel:
        break;
      case ascii::kBs:
        // Only the cursor moves; the cell keeps its byte.
        if (screen.CursorColumn() > 1) screen.SetCursor(screen.CursorRow(), screen.CursorColumn() - 1);
        break;
      case ascii::kTab:
        // Writes at least one blank: column 1 goes to 9. From 73 it fills up to 80 and stops
        // there, leaving the wrap pending.
        do {
          screen.PutByte(kBlankCell);
        } while (screen.ColumnsLeft() > 0 && (screen.CursorColumn() - 1) % kTabStop != 0);
        break;
      case ascii::kLf:
        screen.LineFeed();
        break;
      case ascii::kCr:
        screen.CarriageReturn();
        break;
      default:
        screen.PutByte(byte);
        break;
    }
  }
}

}  // namespace quorvel::machine::dos
