#include "serial/line_control.h"

#include "machine/pc/uart8250_registers.h"
#include "serial/raising_sites.h"

namespace quorvel::serial {
namespace {

constexpr int32_t kLowestRate = 2;
constexpr uint8_t kFewestDataBits = 5;
constexpr uint8_t kParityKindShift = 4;  // stick/even bits above parity enable

}  // namespace

std::optional<uint16_t> DivisorForRate(int32_t rate) {
  if ((static_cast<uint32_t>(rate) >> 16) != 0 || rate < kLowestRate) return std::nullopt;
  return static_cast<uint16_t>(kDivisorClockRate / rate);
}

uint8_t ParityCode(const rt::Text& parity) {
  if (parity.empty()) return 0;
  switch (rt::UpperText(parity.substr(0, 1), site::kUpperParityLetter)[0]) {
    case 'S':
      return 4;
    case 'M':
      return 3;
    case 'E':
      return 2;
    case 'O':
      return 1;
    default:
      return 0;
  }
}

uint8_t LineControlValue(uint8_t parity_code, int16_t data_bits, int16_t stop_bits) {
  const auto data = static_cast<uint8_t>(data_bits);
  const auto stop = static_cast<uint8_t>(stop_bits);
  uint8_t value = static_cast<uint8_t>((data - kFewestDataBits) & machine::pc::lcr::kWordLengthMask);
  if (((stop - 1) & 1) != 0) value |= machine::pc::lcr::kTwoStopBits;
  if (parity_code != 0) {
    value |= machine::pc::lcr::kParityEnable;
    value |= static_cast<uint8_t>(((parity_code - 1) & 3) << kParityKindShift);
  }
  return value;
}

}  // namespace quorvel::serial
