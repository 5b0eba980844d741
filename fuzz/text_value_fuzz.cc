// Reads every byte sequence as a number: the result must be a finite value, or the
// reading must fail with 6 (beyond the double range) or 13 (a suffix that does not fit).
// Anything else, a crash or any other error, stops the fuzzer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/error.h"
#include "runtime/text.h"

namespace {

constexpr int16_t kOverflow = static_cast<int16_t>(quorvel::rt::Err::Overflow);
constexpr int16_t kTypeMismatch = static_cast<int16_t>(quorvel::rt::Err::TypeMismatch);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quorvel::rt::Text text(reinterpret_cast<const char*>(data), size);
  try {
    const double value = quorvel::rt::TextValue(text, quorvel::rt::Site{});
    if (!std::isfinite(value)) std::abort();
  } catch (const quorvel::rt::RuntimeError& error) {
    if (error.number != kOverflow && error.number != kTypeMismatch) std::abort();
  }
  return 0;
}
