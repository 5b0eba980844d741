// The PC's character set as Unicode, for showing the screen model on a UTF-8 terminal
// (every byte is a glyph on the PC's display, control bytes included) and for callers on
// UTF-8 terminals (host/lines/utf8_cp437.h). The one table of it in the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::host::console {

// The code point shown for each byte. Byte 0 shows as a blank, as the display shows it.
// Plain 32-bit values, so that the curses module can be given the table as it is.
extern const std::array<uint32_t, 256> kCp437CodePoints;

// Appends the UTF-8 form of the glyph of `byte` to `out`.
void AppendCp437Glyph(uint8_t byte, std::string& out);

// The byte among 20h-7Eh and 80h-FFh whose glyph is `code_point` (a text's characters: the
// glyphs of the control bytes are left out); nothing for a code point with no such byte.
std::optional<uint8_t> Cp437ByteOf(char32_t code_point);

}  // namespace quorvel::host::console
