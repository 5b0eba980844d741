// The two register values the serial interface computes from the door's numbers: the
// divisor latch for a line rate and the line control register for a framing.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/text.h"

namespace quorvel::serial {

// The divisor for `rate` bits per second: the UART's clock rate (115200) / rate,
// truncated. Nothing for a rate below 2 or one whose upper 16 bits are not 0 (negative,
// or 65536 and above).
std::optional<uint16_t> DivisorForRate(int32_t rate);

// The parity a framing asks for. The values are what the line control value is computed
// from: code - 1 gives LCR's even and stick bits (odd 00, even 01, mark 10, space 11).
enum class ParityCode : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// The parity of the first byte of the parity text, upper-cased: "O" odd, "E" even, "M"
// mark, "S" space; any other byte and the empty text none.
ParityCode ParityCodeOf(const rt::Text& parity);

// The line control value, in 8-bit arithmetic from the low bytes of the numbers:
// ((dataBits - 5) AND 3) OR (((stopBits - 1) AND 1) * 4) OR P, with P = 0 for no parity
// and 08h OR (((code - 1) AND 3) * 10h) otherwise. Bits 6 (break) and 7 (divisor latch)
// are always 0. No number is checked: 9 data bits give 5, an even stop count gives two.
uint8_t LineControlValue(ParityCode parity, int16_t data_bits, int16_t stop_bits);

}  // namespace quorvel::serial
