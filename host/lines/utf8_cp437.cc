/*
 * Converts CP437 bytes to UTF-8 and, through a small state machine, UTF-8 back to CP437. Take
 * holds a partial character in code_point_, length_ and awaited_ between calls, and Finish checks
 * and maps it once awaited_ reaches 0. Whatever is malformed or has no CP437 byte is counted in
 * dropped_.
 */
#include "host/lines/utf8_cp437.h"

#include "host/console/cp437.h"

namespace quorvel::host::lines {
namespace {

constexpr uint8_t kAsciiLimit = 0x80;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuationTag = 0x80;
constexpr uint8_t kContinuationBits = 0x3F;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// The smallest code point each sequence length may carry: a longer form is malformed.
constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};

bool IsControl(uint8_t byte) { return byte < kFirstPrintable || byte == kDelete; }

}  // namespace

void AppendCp437AsUtf8(uint8_t byte, std::string& utf8) {
  // CP437 also has pictures for these codes; sent as glyphs, a carriage return or escape would no
  // longer control the terminal.
  if (IsControl(byte)) {
    utf8.push_back(static_cast<char>(byte));
  } else {
    console::AppendCp437Glyph(byte, utf8);
  }
}

void AppendCp437AsUtf8(std::string_view bytes, std::string& utf8) {
  for (const char c : bytes) AppendCp437AsUtf8(static_cast<uint8_t>(c), utf8);
}

int Utf8ToCp437::SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte, C0h, C1h or F5h-FFh
}

std::optional<uint8_t> Utf8ToCp437::Take(uint8_t byte) {
  if (awaited_ > 0) {
    if ((byte & kContinuationMask) == kContinuationTag) {
      code_point_ = (code_point_ << 6) | (byte & kContinuationBits);
      if (--awaited_ == 0) return Finish();
      return std::nullopt;
    }
    // The character was cut short: it is dropped, and this byte begins anew.
    awaited_ = 0;
    ++dropped_;
  }
  if (byte < kAsciiLimit) return byte;
  length_ = SequenceLength(byte);
  if (length_ == 0) {
    ++dropped_;
    return std::nullopt;
  }
  // Keeps the lead byte's payload: five bits for length 2, four for 3, three for 4. For C3 A9 this
  // gives 3, and the next byte makes (3 << 6) | 0x29 = 0xE9.
  code_point_ = byte & (0x7F >> length_);
  awaited_ = length_ - 1;
  return std::nullopt;
}

std::optional<uint8_t> Utf8ToCp437::Finish() {
  // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach, and is dropped.
  const bool malformed = code_point_ < kSmallest[length_] || code_point_ > kLastCodePoint ||
                         (code_point_ >= kFirstSurrogate && code_point_ <= kLastSurrogate);
  const std::optional<uint8_t> byte = malformed ? std::nullopt : console::Cp437ByteOf(code_point_);
  if (!byte) ++dropped_;
  return byte;
}

void Utf8ToCp437::Decode(std::string_view utf8, std::string& cp437) {
  // A character cut off at the end of utf8 stays pending and is completed by the next call.
  for (const char c : utf8) {
    if (const std::optional<uint8_t> byte = Take(static_cast<uint8_t>(c))) cp437.push_back(static_cast<char>(*byte));
  }
}

}  // namespace quorvel::host::lines
