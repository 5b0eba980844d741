// What the terminal shows for each byte of the PC character set, and which byte a typed
// character stands for, in the curses module. Both read the one table of code points the
// program gives when a session starts, so the screen, the keys and the plain console agree
// on every byte on every host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/console/curses_module.h"

namespace quorvel::host::console {

class PcGlyphs {
 public:
  // Copies the code point of each of the QUORVEL_CURSES_GLYPH_COUNT bytes from
  // `code_points`.
  explicit PcGlyphs(const uint32_t* code_points);

  // The Unicode code point shown for `byte`.
  char32_t CodePoint(uint8_t byte) const { return code_points_[byte]; }

  // The byte 128 to 255 whose glyph is `code_point`, for a character typed on a Unicode
  // terminal (é gives 130). Nothing for a code point outside the upper half of the set.
  std::optional<uint8_t> UpperByteOf(char32_t code_point) const;

  // The VT100 line-drawing letter that draws `code_point` nearest (double lines as single
  // ones, every shade as the checker board), for terminals whose character set cannot show
  // the code point itself; nothing when there is none.
  static std::optional<char> LineDrawingLetter(char32_t code_point);

 private:
  std::array<char32_t, QUORVEL_CURSES_GLYPH_COUNT> code_points_{};
};

}  // namespace quorvel::host::console
