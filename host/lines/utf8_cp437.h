// Between the PC character set a door speaks and the UTF-8 of a caller's terminal, through
// the one CP437 table (host/console/cp437.h). Toward the caller each byte becomes the UTF-8
// form of its glyph, but for the control bytes 00h-1Fh and 7Fh, which stay controls (CR,
// LF, ESC and the rest mean to the terminal what they meant to the PC's). From the caller,
// each UTF-8 character becomes the CP437 byte of that character where there is one (ASCII
// and its controls stay as they are); one without (and a malformed sequence) is dropped and
// counted. A sequence cut across reads still decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::host::lines {

// Appends the UTF-8 form of CP437 `bytes` to `utf8`.
void AppendCp437AsUtf8(std::string_view bytes, std::string& utf8);
void AppendCp437AsUtf8(uint8_t byte, std::string& utf8);

// UTF-8 from the caller, decoded byte by byte by an explicit state.
class Utf8ToCp437 {
 public:
  // Takes the next byte; the CP437 byte of the character it completes, or nothing (the
  // character goes on, or it was dropped).
  std::optional<uint8_t> Take(uint8_t byte);
  // Takes every byte of `utf8`, appending the CP437 bytes to `cp437`.
  void Decode(std::string_view utf8, std::string& cp437);
  // Forgets a character begun and not finished (what was waiting on the line is dropped);
  // the count stays.
  void Forget() { awaited_ = 0; }
  // The characters dropped so far: those without a CP437 form, and malformed sequences.
  uint64_t Dropped() const { return dropped_; }

 private:
  // The character's byte count from its lead byte (0: not a lead byte).
  static int SequenceLength(uint8_t lead);
  std::optional<uint8_t> Finish();

  char32_t code_point_ = 0;  // the bits so far
  int awaited_ = 0;          // continuation bytes still to come
  int length_ = 0;           // the whole sequence's bytes
  uint64_t dropped_ = 0;
};

}  // namespace quorvel::host::lines
