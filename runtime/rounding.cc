// Conversions of a double to the door's 16-bit and 32-bit integers. The rounding is done
// first and the range is tested on the rounded value, so 32767.5 (rounding to 32768)
// fails while -32768.4 gives -32768.
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/text.h"

namespace quorvel::rt {
namespace {

constexpr double kHalf = 0.5;

// The integer nearest to a finite value, a half going to the even neighbour. Done by hand
// rather than through the floating-point environment's rounding mode, which another part
// of the program could have changed. std::modf splits off the fraction exactly and
// std::round is exact, so only the tie needs a choice of its own.
double RoundHalfToEven(double value) {
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  if (std::fabs(fraction) != kHalf) return std::round(value);
  const bool whole_is_even = std::fmod(whole, 2.0) == 0;
  return whole_is_even ? whole : whole + std::copysign(1.0, value);
}

// The rounded value as an integer of type Int; fails with 6 when it is NaN or lies
// outside Int's range.
template <typename Int>
Int CheckedInteger(double rounded, Site site) {
  constexpr double kMin = std::numeric_limits<Int>::min();
  constexpr double kMax = std::numeric_limits<Int>::max();
  // Written so that NaN, which compares false with everything, fails too.
  if (!(rounded >= kMin && rounded <= kMax)) Raise(Err::Overflow, site);
  return static_cast<Int>(rounded);
}

}  // namespace

int16_t RoundToInt16(double value, Site site) {
  if (!std::isfinite(value)) Raise(Err::Overflow, site);
  return CheckedInteger<int16_t>(RoundHalfToEven(value), site);
}

int16_t FloorToInt16(double value, Site site) {
  return CheckedInteger<int16_t>(std::floor(value), site);
}

int32_t RoundToInt32(double value, Site site) {
  if (!std::isfinite(value)) Raise(Err::Overflow, site);
  return CheckedInteger<int32_t>(RoundHalfToEven(value), site);
}

}  // namespace quorvel::rt
