#include "host/lines/tty_framing.h"

#include <array>

#include "machine/pc/uart8250_registers.h"

namespace quorvel::host::lines {
namespace {

struct SpeedRate {
  speed_t speed;
  uint32_t rate;
};

constexpr std::array<SpeedRate, 18> kSpeeds{{
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
}};

// Line control: word length 5 + bits 0-1, bit 2 two stop bits, bit 3 parity on, bit 4
// even parity, bit 5 stick parity (with bit 4 clear the parity bit is always 1, mark;
// with bit 4 set always 0, space).
constexpr uint8_t kEvenParity = 0x10;
constexpr uint8_t kStickParity = 0x20;
constexpr uint8_t kFramingBits = 0x3F;
constexpr std::array<tcflag_t, 4> kWordSizes{CS5, CS6, CS7, CS8};

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

speed_t NearestSpeed(uint32_t bits_per_second) {
  SpeedRate best = kSpeeds.front();
  for (const SpeedRate& s : kSpeeds) {
    if (Distance(s.rate, bits_per_second) <= Distance(best.rate, bits_per_second)) best = s;
  }
  return best.speed;
}

uint32_t RateOfSpeed(speed_t speed) {
  for (const SpeedRate& s : kSpeeds) {
    if (s.speed == speed) return s.rate;
  }
  return 0;
}

uint16_t DivisorOf(const termios& modes) {
  const uint32_t rate = RateOfSpeed(cfgetospeed(&modes));
  if (rate == 0) return 0;
  if (rate >= machine::pc::kUartClockRate) return 1;
  return static_cast<uint16_t>(machine::pc::kUartClockRate / rate);
}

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
