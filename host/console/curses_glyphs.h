// What the terminal shows for each byte of the PC character set, and which byte a typed
// character stands for: both read the built-in table (cp437.h), so the screen, the keys
// and the plain console agree on every byte on every host.
#pragma once

#include <cstdint>
#include <optional>

#include "host/console/cp437.h"

namespace quorvel::host::console {

class PcGlyphs {
 public:
  // The one instance; never fails.
  static const PcGlyphs& Get();

  // The Unicode code point shown for `byte`.
  char32_t CodePoint(uint8_t byte) const { return kCp437CodePoints[byte]; }

  // The byte 128 to 255 whose glyph is `code_point`, for a character typed on a Unicode
  // terminal (é gives 130). Nothing for a code point outside the upper half of the set.
  std::optional<uint8_t> UpperByteOf(char32_t code_point) const;

  // The VT100 line-drawing letter that draws `code_point` nearest (double lines as single
  // ones, every shade as the checker board), for terminals whose character set cannot show
  // the code point itself; nothing when there is none.
  static std::optional<char> LineDrawingLetter(char32_t code_point);

 private:
  PcGlyphs() = default;
};

}  // namespace quorvel::host::console
