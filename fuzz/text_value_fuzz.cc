// Reads every byte sequence as a number, then as the door takes its three numbers: the port
// number (rounded down to 16 bits), the line rate (to the nearest 32-bit integer) and the
// menu choice (to the nearest 16-bit integer). The reading gives a finite value or fails
// with 6 (beyond the double range) or 13 (a suffix that does not fit). Each rounding gives
// the integer the rule names, computed here independently (the floor, or the nearest with
// a half going to the even neighbour, as the default floating-point rounding does), or
// fails with 6 exactly when that integer lies outside the target's range. Anything else,
// a crash or any other error, stops the fuzzer.
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "door/command_line.h"
#include "fuzz/fuzz_check.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;

constexpr int16_t kOverflow = static_cast<int16_t>(rt::Err::Overflow);
constexpr int16_t kTypeMismatch = static_cast<int16_t>(rt::Err::TypeMismatch);

// The integer `rounded` as Int, or nothing when it lies outside Int's range.
template <typename Int>
std::optional<Int> InRange(double rounded) {
  if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(rounded);
}

// Runs one of the door's conversions and checks it against `expected` (nothing: the
// conversion must fail with 6).
template <typename Int, typename Convert>
void CheckConversion(Convert convert, std::optional<Int> expected) {
  try {
    const Int got = convert();
    Check(expected.has_value() && got == *expected);
  } catch (const rt::RuntimeError& error) {
    Check(!expected.has_value() && error.number == kOverflow);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rt::Text text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  try {
    value = rt::TextValue(text, rt::Site{});
  } catch (const rt::RuntimeError& error) {
    Check(error.number == kOverflow || error.number == kTypeMismatch);
    return 0;
  }
  Check(std::isfinite(value));
  Check(std::fegetround() == FE_TONEAREST);
  const double nearest = std::nearbyint(value);  // ties to even in the default mode
  const double floor = std::floor(value);
  Check(std::fabs(nearest - value) <= 0.5 && floor <= value);

  // The port and the rate through the door's own readings (the door gives the port's a
  // one-byte field; any text is read by the same rule); the choice as the menu rounds it.
  CheckConversion<int16_t>([&] { return door::PortNumberFromArg(text); }, InRange<int16_t>(floor));
  CheckConversion<int32_t>([&] { return door::RateFromText(text); }, InRange<int32_t>(nearest));
  CheckConversion<int16_t>([&] { return rt::RoundToInt16(value, rt::Site{}); }, InRange<int16_t>(nearest));
  return 0;
}
