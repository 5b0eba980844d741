/*
 * Translates between the PC character set and UTF-8 around a wrapped line, one byte at a time.
 */
#include "host/lines/utf8_caller_line.h"

namespace quorvel::host::lines {

void Utf8CallerLine::SendByte(uint8_t byte) {
  glyph_.clear();
  AppendCp437AsUtf8(byte, glyph_);
  for (const char c : glyph_) line_->SendByte(static_cast<uint8_t>(c));
}

std::optional<uint8_t> Utf8CallerLine::TakeByte() {
  while (const std::optional<uint8_t> byte = line_->TakeByte()) {
    if (const std::optional<uint8_t> character = from_caller_.Take(*byte)) return character;
  }
  return std::nullopt;
}

void Utf8CallerLine::DropWaitingInput() {
  line_->DropWaitingInput();
  // Otherwise the next byte typed could complete a character whose beginning was discarded.
  from_caller_.Forget();
}

}  // namespace quorvel::host::lines
