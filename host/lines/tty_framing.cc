/*
 * Translates a line's speed and framing between UART register values and termios settings, in both
 * directions. The functions keep no state: speeds take one integer division each way, with 0
 * standing for no rate, and framing is rebuilt flag by flag.
 */
#include "host/lines/tty_framing.h"

#include <array>

#include "machine/pc/uart8250_registers.h"

namespace quorvel::host::lines {
namespace {

// Line control: word length 5 + bits 0-1, bit 2 two stop bits, bit 3 parity on, bit 4
// even parity, bit 5 stick parity (with bit 4 clear the parity bit is always 1, mark;
// with bit 4 set always 0, space).
constexpr uint8_t kEvenParity = 0x10;
constexpr uint8_t kStickParity = 0x20;
constexpr uint8_t kFramingBits = 0x3F;
constexpr std::array<tcflag_t, 4> kWordSizes{CS5, CS6, CS7, CS8};

}  // namespace

uint32_t RateOfDivisor(uint16_t divisor) {
  return divisor == 0 ? 0 : machine::pc::kUartClockRate / divisor;
}

uint16_t DivisorOf(uint32_t bits_per_second) {
  if (bits_per_second == 0) return 0;
  // Above the clock the division would give 0, which stands for a hung-up line, so 230400 gets
  // divisor 1 instead.
  if (bits_per_second >= machine::pc::kUartClockRate) return 1;
  return static_cast<uint16_t>(machine::pc::kUartClockRate / bits_per_second);
}

// Seven data bits, even parity and one stop bit: CS7 is entry 2, so the result is 0x02 | 0x08 |
// 0x10 = 0x1A.
uint8_t LineControlOf(const termios& modes) {
  uint8_t value = 0;
  for (std::size_t i = 0; i < kWordSizes.size(); ++i) {
    if ((modes.c_cflag & CSIZE) == kWordSizes[i]) value = static_cast<uint8_t>(i);
  }
  if (modes.c_cflag & CSTOPB) value |= machine::pc::lcr::kTwoStopBits;
  if (modes.c_cflag & PARENB) {
    value |= machine::pc::lcr::kParityEnable;
    if (modes.c_cflag & CMSPAR) {
      value |= kStickParity;
      if (!(modes.c_cflag & PARODD)) value |= kEvenParity;  // space
    } else if (!(modes.c_cflag & PARODD)) {
      value |= kEvenParity;
    }
  }
  return value;
}

void ApplyLineControl(uint8_t line_control, termios& modes) {
  const uint8_t framing = line_control & kFramingBits;
  // The steps below only set flags, so the old ones must go first; the early return for no parity
  // relies on this too.
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  modes.c_cflag |= kWordSizes[framing & machine::pc::lcr::kWordLengthMask];
  if (framing & machine::pc::lcr::kTwoStopBits) modes.c_cflag |= CSTOPB;
  if (!(framing & machine::pc::lcr::kParityEnable)) return;
  modes.c_cflag |= PARENB;
  const bool even = (framing & kEvenParity) != 0;
  if (framing & kStickParity) {
    modes.c_cflag |= CMSPAR;
    if (!even) modes.c_cflag |= PARODD;  // mark
  } else if (!even) {
    modes.c_cflag |= PARODD;
  }
}

}  // namespace quorvel::host::lines
