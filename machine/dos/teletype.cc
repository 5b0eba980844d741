#include "machine/dos/teletype.h"

#include <cstdint>

namespace quorvel::machine {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

void WriteTeletype(ScreenModel& screen, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case kBell:
        break;
      case kBackspace:
        if (screen.CursorColumn() > 1) screen.SetCursor(screen.CursorRow(), screen.CursorColumn() - 1);
        break;
      case kTab:
        do {
          screen.PutByte(kBlankCell);
        } while (screen.ColumnsLeft() > 0 && (screen.CursorColumn() - 1) % kTabStop != 0);
        break;
      case kLineFeed:
        screen.LineFeed();
        break;
      case kCarriageReturn:
        screen.CarriageReturn();
        break;
      default:
        screen.PutByte(byte);
        break;
    }
  }
}

}  // namespace quorvel::machine
