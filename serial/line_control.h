// The two register values the serial interface computes from the door's numbers: the
// divisor latch for a line rate and the line control register for a framing.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/text.h"

namespace quorvel::serial {

// The UART's input clock divided by 16: divisor 1 gives 115200 bits per second.
inline constexpr int32_t kDivisorClockRate = 115200;

// The divisor for `rate` bits per second: 115200 / rate, truncated. Nothing for a rate
// below 2 or one whose upper 16 bits are not 0 (negative, or 65536 and above).
std::optional<uint16_t> DivisorForRate(int32_t rate);

// Parity codes from the first byte of the parity text, upper-cased: "O" 1, "E" 2, "M" 3,
// "S" 4; any other byte and the empty text 0 (none).
uint8_t ParityCode(const rt::Text& parity);

// The line control value, in 8-bit arithmetic from the low bytes of the numbers:
// ((dataBits - 5) AND 3) OR (((stopBits - 1) AND 1) * 4) OR P, with P = 0 for no parity
// and 08h OR (((code - 1) AND 3) * 10h) otherwise. Bits 6 (break) and 7 (divisor latch)
// are always 0. No number is checked: 9 data bits give 5, an even stop count gives two.
uint8_t LineControlValue(uint8_t parity_code, int16_t data_bits, int16_t stop_bits);

}  // namespace quorvel::serial
