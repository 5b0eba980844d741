// The PC's character set as Unicode, for showing the screen model on a UTF-8 terminal:
// every byte is a glyph on the PC's display, control bytes included.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::host::console {

// The code point shown for each byte. Byte 0 shows as a blank, as the display shows it.
// Plain 32-bit values, so that the curses module can be given the table as it is.
extern const std::array<uint32_t, 256> kCp437CodePoints;

// Appends the UTF-8 form of the glyph of `byte` to `out`.
void AppendCp437Glyph(uint8_t byte, std::string& out);

}  // namespace quorvel::host::console
