#include "host/terminal_speeds.h"

#include <array>

namespace quorvel::host {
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

bool IsStandardRate(uint32_t bits_per_second) {
  return bits_per_second != 0 && RateOfSpeed(NearestSpeed(bits_per_second)) == bits_per_second;
}

bool DriversRateServes(uint32_t asked, uint32_t driver_rate) {
  if (driver_rate == 0) return false;
  return Distance(driver_rate, asked) < Distance(RateOfSpeed(NearestSpeed(asked)), asked);
}

}  // namespace quorvel::host
