// An independent reading of what passes between a door's PC character set and a caller's
// UTF-8 terminal, for the fuzz targets that put the ",utf8" rule on a line: written from the
// definition of UTF-8 and the one CP437 table (host/console/cp437.h), scanning the whole
// text at once rather than byte by byte as the line's decoder does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/console/cp437.h"

namespace quorvel::fuzz {

// The caller's UTF-8 as the door receives it: ASCII as it is, every other character as the
// byte 80h-FFh whose glyph it is; a character without one, and a malformed sequence (a
// byte no character begins with, one cut short by a byte that is not its continuation,
// an overlong form, a surrogate, beyond U+10FFFF), dropped and counted. A character the
// text ends inside of is neither: it waits for the rest.
struct Cp437Reading {
  std::string cp437;
  uint64_t dropped = 0;
};

inline bool IsContinuationByte(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The byte 80h-FFh whose glyph is `code_point`, or 0 for none.
inline uint8_t HighByteOfGlyph(char32_t code_point) {
  static const std::map<char32_t, uint8_t> kBytes = [] {
    std::map<char32_t, uint8_t> bytes;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      // Two bytes of one glyph would leave the caller's character without one meaning.
      Check(bytes.emplace(host::console::kCp437CodePoints[byte], static_cast<uint8_t>(byte)).second);
    }
    return bytes;
  }();
  const auto found = kBytes.find(code_point);
  return found == kBytes.end() ? 0 : found->second;
}

inline Cp437Reading ReadUtf8AsCp437(std::string_view utf8) {
  Cp437Reading out;
  const auto at = [&utf8](size_t k) { return static_cast<uint8_t>(utf8[k]); };
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t lead = at(i);
    if (lead < 0x80) {
      out.cp437.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The lengths of UTF-8's well-formed lead bytes; C0h, C1h and F5h-FFh begin none.
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) {
      ++out.dropped;
      ++i;
      continue;
    }
    size_t have = 1;
    while (have < length && i + have < utf8.size() && IsContinuationByte(at(i + have))) ++have;
    if (have < length) {
      if (i + have == utf8.size()) break;  // the rest is still to come
      ++out.dropped;                       // cut short; the byte that cut it begins anew
      i += have;
      continue;
    }
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (at(i + k) & 0x3F);
    i += length;
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    const bool malformed = code_point < smallest || code_point > 0x10FFFF ||
                           (code_point >= 0xD800 && code_point <= 0xDFFF);
    const uint8_t byte = malformed ? 0 : HighByteOfGlyph(code_point);
    if (byte == 0) {
      ++out.dropped;
    } else {
      out.cp437.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

// What the door sends as the caller's terminal receives it: the control bytes (00h-1Fh,
// 7Fh) as they are, every other byte as the UTF-8 form of its glyph.
inline std::string Cp437AsUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      utf8.push_back(c);
      continue;
    }
    const char32_t glyph = host::console::kCp437CodePoints[byte];
    if (glyph < 0x80) {
      utf8.push_back(static_cast<char>(glyph));
    } else if (glyph < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (glyph >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    } else {
      Check(glyph < 0x10000);  // the table's glyphs lie in the basic multilingual plane
      utf8.push_back(static_cast<char>(0xE0 | (glyph >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace quorvel::fuzz
