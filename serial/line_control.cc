/*
 * Pure arithmetic behind the port's rate and framing: no register is touched here, and the parity
 * text is first reduced to a code that the line control computation then takes.
 */
#include "serial/line_control.h"

#include "machine/pc/uart8250_registers.h"
#include "serial/raising_sites.h"

namespace quorvel::serial {
namespace {

// At rate 1 the quotient, 115200, would not fit the 16-bit divisor; at 2 it is 57600, which does.
constexpr int32_t kLowestRate = 2;
constexpr uint8_t kFewestDataBits = 5;
// LCR's even-parity and stick-parity bits, above parity enable.
constexpr uint8_t kParityKindMask = 0x03;
constexpr uint8_t kParityKindShift = 4;

}  // namespace

std::optional<uint16_t> DivisorForRate(int32_t rate) {
  if ((static_cast<uint32_t>(rate) >> 16) != 0 || rate < kLowestRate) return std::nullopt;
  return static_cast<uint16_t>(machine::pc::kUartClockRate / static_cast<uint32_t>(rate));
}

ParityCode ParityCodeOf(const rt::Text& parity) {
  if (parity.empty()) return ParityCode::None;
  // The empty check above guarantees that there is a first letter to index.
  switch (rt::UpperText(parity.substr(0, 1), site::kUpperParityLetter)[0]) {
    case 'S':
      return ParityCode::Space;
    case 'M':
      return ParityCode::Mark;
    case 'E':
      return ParityCode::Even;
    case 'O':
      return ParityCode::Odd;
    default:
      return ParityCode::None;
  }
}

uint8_t LineControlValue(ParityCode parity, int16_t data_bits, int16_t stop_bits) {
  const auto data = static_cast<uint8_t>(data_bits);
  const auto stop = static_cast<uint8_t>(stop_bits);
  uint8_t value = static_cast<uint8_t>((data - kFewestDataBits) & machine::pc::lcr::kWordLengthMask);
  if (((stop - 1) & 1) != 0) value |= machine::pc::lcr::kTwoStopBits;
  if (parity != ParityCode::None) {
    const auto code = static_cast<uint8_t>(parity);
    value |= machine::pc::lcr::kParityEnable;
    // Eight data bits, even parity and one stop bit: 03h, then 08h for parity enable, then (2 - 1)
    // shifted to 10h, giving 1Bh.
    value |= static_cast<uint8_t>(((code - 1) & kParityKindMask) << kParityKindShift);
  }
  return value;
}

}  // namespace quorvel::serial
