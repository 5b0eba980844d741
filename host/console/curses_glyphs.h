// What the terminal shows for each byte of the PC character set, and which byte a typed
// character stands for. Bytes 32 to 255 take the host's CP437 conversion table (iconv);
// bytes below 32 and 127, which that table keeps as control codes, take the glyphs the
// PC's display shows for them. Where the host has no such conversion the built-in table
// stands in for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel::machine {

class PcGlyphs {
 public:
  // Builds the table once per process; never fails.
  static const PcGlyphs& Get();

  // The Unicode code point shown for `byte`.
  char32_t CodePoint(uint8_t byte) const { return code_points_[byte]; }

  // The byte 128 to 255 whose glyph is `code_point`, for a character typed on a Unicode
  // terminal (é gives 130). Nothing for a code point outside the upper half of the set.
  std::optional<uint8_t> UpperByteOf(char32_t code_point) const;

  // The VT100 line-drawing letter that draws `code_point` nearest (double lines as single
  // ones, every shade as the checker board), for terminals whose character set cannot show
  // the code point itself; nothing when there is none.
  static std::optional<char> LineDrawingLetter(char32_t code_point);

  // True when the table came from the host's conversion (false: the built-in table).
  bool FromHostConversion() const { return from_host_conversion_; }

 private:
  PcGlyphs();

  std::array<char32_t, 256> code_points_{};
  bool from_host_conversion_ = false;
};

}  // namespace quorvel::machine
