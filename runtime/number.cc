// The number-reading rule: the value of the number a text starts with, written in
// decimal (with point and exponent) or as an "&H" hexadecimal or "&O" octal integer,
// followed by an optional "%", "&", "#" or "!" suffix.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "machine/ascii.h"
#include "runtime/text.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;
namespace {

// Bytes of the text looked at; anything after them is never read.
constexpr size_t kMaxExaminedBytes = 255;
// Mantissa digits that count; later ones only move the decimal exponent.
constexpr int kSignificantDigits = 18;
// Exponent digits stop adding once the exponent is this large: every number with a
// non-zero mantissa is then far outside the double range either way, and the sum with the
// mantissa's own shift (at most 255) cannot overflow.
constexpr int32_t kExponentCap = 100000;
// A mantissa of n digits scaled by 10^e lies in [10^(order-1), 10^order) for the order
// n + e: from order 310 on it exceeds the largest double (1.8e308); up to order -324 it is
// below half the smallest double (4.9e-324) and so rounds to 0.
constexpr int32_t kFirstOverflowOrder = 310;
constexpr int32_t kLastUnderflowOrder = -324;

constexpr char kRadixMark = '&';
constexpr char kPoint = '.';
constexpr char kIntegerSuffix = '%';
constexpr char kLongSuffix = '&';
constexpr uint32_t kHexRadix = 16;
constexpr uint32_t kOctalRadix = 8;
constexpr uint32_t kNotADigit = 99;

constexpr double kInt16Min = std::numeric_limits<int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<int16_t>::max();
constexpr double kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint32_t kInt16Span = 0x10000;
constexpr uint32_t kInt16SignBit = 0x8000;
constexpr uint32_t kInt32SignBit = 0x80000000;
constexpr double kInt32Span = 4294967296.0;

// What was read: the value, whether it was written with a point or an exponent, and
// where the byte right after it lies (the end of the examined bytes when none).
struct NumberRead {
  double value = 0;
  bool has_point_or_exponent = false;
  size_t end = 0;
};

// Bytes skipped before the number starts.
constexpr bool IsLeadingSkip(char c) { return c == ' ' || c == ascii::kTab || c == ascii::kLf; }
// Bytes skipped anywhere inside a decimal number.
constexpr bool IsInsideSkip(char c) { return IsLeadingSkip(c) || c == ascii::kCr; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsSign(char c) { return c == '+' || c == '-'; }
constexpr bool IsExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The value of c as a digit of radix 8 or 16; kNotADigit when it is none.
constexpr uint32_t RadixDigit(char c, uint32_t radix) {
  uint32_t digit = kNotADigit;
  if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
  return digit < radix ? digit : kNotADigit;
}

// An unsigned 32-bit pattern as a signed number: 16-bit two's complement when it fits in
// 16 bits, 32-bit two's complement otherwise.
constexpr double SignedPattern(uint32_t bits) {
  if (bits < kInt16Span) {
    return bits >= kInt16SignBit ? static_cast<double>(bits) - kInt16Span : bits;
  }
  return bits >= kInt32SignBit ? static_cast<double>(bits) - kInt32Span : bits;
}

// Reads "&H...", "&O..." or "&..." starting at the "&" at `at`. No blanks are skipped.
// Fails with 6 when the digits exceed 32 bits.
NumberRead ReadRadixNumber(std::string_view bytes, size_t at, Site site) {
  ++at;  // the "&"
  uint32_t radix = kOctalRadix;
  if (at < bytes.size() && (bytes[at] == 'H' || bytes[at] == 'h')) {
    radix = kHexRadix;
    ++at;
  } else if (at < bytes.size() && (bytes[at] == 'O' || bytes[at] == 'o')) {
    ++at;
  }
  bool negative = false;
  if (at < bytes.size() && IsSign(bytes[at])) {
    negative = bytes[at] == '-';
    ++at;
  }
  uint64_t bits = 0;
  for (; at < bytes.size(); ++at) {
    const uint32_t digit = RadixDigit(bytes[at], radix);
    if (digit == kNotADigit) break;
    bits = bits * radix + digit;
    if (bits > std::numeric_limits<uint32_t>::max()) Raise(Err::Overflow, site);
  }
  const double value = SignedPattern(static_cast<uint32_t>(bits));
  return NumberRead{negative ? -value : value, false, at};
}

// The significant digits of a decimal mantissa and the power of ten they are scaled by:
// the mantissa is digits × 10^exponent. Leading zeros are not kept.
class Mantissa {
 public:
  void AddIntegerDigit(char c) {
    if (count_ == 0 && c == '0') return;
    if (count_ < kSignificantDigits) {
      digits_[count_++] = c;
    } else {
      ++exponent_;
    }
  }

  void AddFractionDigit(char c) {
    if (count_ == 0 && c == '0') {
      --exponent_;
    } else if (count_ < kSignificantDigits) {
      digits_[count_++] = c;
      --exponent_;
    }
  }

  std::string_view Digits() const { return std::string_view(digits_.data(), count_); }
  int32_t Exponent() const { return exponent_; }

 private:
  std::array<char, kSignificantDigits> digits_{};
  size_t count_ = 0;
  int32_t exponent_ = 0;
};

// The double nearest to digits × 10^exponent (ties to even), with digits holding 1 to 18
// decimal digits, the first not 0. Fails with 6 beyond the largest double; a value below
// the smallest one is 0.
double DecimalToDouble(std::string_view digits, int32_t exponent, Site site) {
  const int32_t order = static_cast<int32_t>(digits.size()) + exponent;
  if (order >= kFirstOverflowOrder) Raise(Err::Overflow, site);
  if (order <= kLastUnderflowOrder) return 0;
  std::string normalized(digits);
  normalized.push_back('e');
  normalized.append(std::to_string(exponent));
  double value = 0;
  const char* const first = normalized.data();
  const char* const last = first + normalized.size();
  const std::from_chars_result result =
      std::from_chars(first, last, value, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    if (order > 0) Raise(Err::Overflow, site);
    return 0;
  }
  if (std::isinf(value)) Raise(Err::Overflow, site);
  return value;
}

// Where the decimal scan stands: before the sign, in the integer digits, after the
// point, after the exponent letter, in the exponent digits, or past the number.
enum class DecimalState : uint8_t { Sign, Integer, Fraction, ExponentSign, ExponentDigits, Done };

// Reads a decimal number from `at` on, skipping blanks, tabs, CRs and LFs anywhere in it.
// Fails with 6 when it lies beyond the double range.
NumberRead ReadDecimalNumber(std::string_view bytes, size_t at, Site site) {
  Mantissa mantissa;
  bool negative = false;
  bool has_point = false;
  bool has_exponent = false;
  bool negative_exponent = false;
  int32_t written_exponent = 0;

  DecimalState state = DecimalState::Sign;
  while (state != DecimalState::Done) {
    while (at < bytes.size() && IsInsideSkip(bytes[at])) ++at;
    if (at == bytes.size()) break;
    const char c = bytes[at];
    DecimalState next = DecimalState::Done;
    switch (state) {
      case DecimalState::Sign:
      case DecimalState::Integer:
        if (state == DecimalState::Sign && IsSign(c)) {
          negative = c == '-';
          next = DecimalState::Integer;
        } else if (IsDigit(c)) {
          mantissa.AddIntegerDigit(c);
          next = DecimalState::Integer;
        } else if (c == kPoint) {
          has_point = true;
          next = DecimalState::Fraction;
        } else if (IsExponentLetter(c)) {
          has_exponent = true;
          next = DecimalState::ExponentSign;
        }
        break;
      case DecimalState::Fraction:
        // A second point fits nothing and so ends the number.
        if (IsDigit(c)) {
          mantissa.AddFractionDigit(c);
          next = DecimalState::Fraction;
        } else if (IsExponentLetter(c)) {
          has_exponent = true;
          next = DecimalState::ExponentSign;
        }
        break;
      case DecimalState::ExponentSign:
      case DecimalState::ExponentDigits:
        if (state == DecimalState::ExponentSign && IsSign(c)) {
          negative_exponent = c == '-';
          next = DecimalState::ExponentDigits;
        } else if (IsDigit(c)) {
          written_exponent = std::min(written_exponent * 10 + (c - '0'), kExponentCap);
          next = DecimalState::ExponentDigits;
        }
        break;
      case DecimalState::Done:
        break;
    }
    if (next == DecimalState::Done) break;
    ++at;
    state = next;
  }

  NumberRead read{0, has_point || has_exponent, at};
  if (!mantissa.Digits().empty()) {
    const int32_t exponent =
        mantissa.Exponent() + (negative_exponent ? -written_exponent : written_exponent);
    const double magnitude = DecimalToDouble(mantissa.Digits(), exponent, site);
    read.value = negative ? -magnitude : magnitude;
  }
  return read;
}

// Fails with 13 when a "%" or "&" right after the number does not fit it: the number has
// a point or exponent, or lies outside the 16-bit ("%") or 32-bit ("&") range.
void CheckSuffix(std::string_view bytes, const NumberRead& read, Site site) {
  if (read.end >= bytes.size()) return;
  const char suffix = bytes[read.end];
  if (suffix == kIntegerSuffix &&
      (read.has_point_or_exponent || read.value < kInt16Min || read.value > kInt16Max)) {
    Raise(Err::TypeMismatch, site);
  }
  if (suffix == kLongSuffix &&
      (read.has_point_or_exponent || read.value < kInt32Min || read.value > kInt32Max)) {
    Raise(Err::TypeMismatch, site);
  }
}

}  // namespace

double TextValue(const Text& text, Site site) {
  const std::string_view bytes = std::string_view(text).substr(0, kMaxExaminedBytes);
  size_t at = 0;
  while (at < bytes.size() && IsLeadingSkip(bytes[at])) ++at;
  const NumberRead read = (at < bytes.size() && bytes[at] == kRadixMark)
                              ? ReadRadixNumber(bytes, at, site)
                              : ReadDecimalNumber(bytes, at, site);
  CheckSuffix(bytes, read, site);
  // A negative zero ("-0", "&H-0") reads as plain 0.
  return read.value == 0 ? 0.0 : read.value;
}

}  // namespace quorvel::rt
