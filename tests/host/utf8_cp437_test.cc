// The CP437 <-> UTF-8 conversion of callers on UTF-8 terminals: every text byte goes there
// and back unchanged, controls stay controls, and the caller's UTF-8 decodes the same however
// it is cut, dropping (and counting) what has no CP437 form.
#include "host/lines/utf8_cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console/cp437.h"

namespace quorvel::host {
namespace {

using namespace std::string_literals;

// Bytes from 0x80 up must become multi-byte characters and return as one byte: 0x82 leaves as é,
// the two bytes C3 A9, and decodes to 0x82 again.
TEST(Utf8Cp437, EveryTextByteGoesToUtf8AndBack) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string utf8;
    lines::AppendCp437AsUtf8(static_cast<uint8_t>(byte), utf8);
    // 0x7F lies among the printable codes but is a control too, so it needs its own test beside
    // the range below 0x20.
    const bool control = byte < 0x20 || byte == 0x7F;
    if (control) {
      EXPECT_EQ(utf8, std::string(1, static_cast<char>(byte))) << "byte " << byte;
    } else {
      std::string glyph;
      console::AppendCp437Glyph(static_cast<uint8_t>(byte), glyph);
      EXPECT_EQ(utf8, glyph) << "byte " << byte;
    }
    // A new decoder for each byte keeps a leftover or a drop from being blamed on a later one.
    lines::Utf8ToCp437 decoder;
    std::string back;
    decoder.Decode(utf8, back);
    EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << "byte " << byte;
    EXPECT_EQ(decoder.Dropped(), 0u) << "byte " << byte;
  }
}

TEST(Utf8Cp437, BoxCharactersOfAMenuLine) {
  std::string utf8;
  // The literal is split after \xB3 because a hex escape swallows all hex digits that follow, and
  // would take the 1 with it.
  lines::AppendCp437AsUtf8("\xC9\xCD\xBB \xB3" "1  Mail\xB3\r\n", utf8);
  EXPECT_EQ(utf8, "╔═╗ │1  Mail│\r\n");
}

TEST(Utf8Cp437, CallersUtf8HoweverItIsCut) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp437;
    uint64_t dropped;
  };
  // A drop counts once per character, not per byte: F4 90 80 80 is one, the lead F5 another and
  // the stray 80 a third. The s suffix keeps the trailing NUL in the first case.
  const std::vector<Case> cases = {
      {"ASCII and its controls", "1\r\x1B[A\x7F\0"s, "1\r\x1B[A\x7F\0"s, 0},
      {"accented letters", "été ñ", "\x82t\x82 \xA4", 0},
      {"box drawing and blocks", "╔═╗░█", "\xC9\xCD\xBB\xB0\xDB", 0},
      {"no CP437 form: dropped", "a€b😀c", "abc", 2},
      {"a control's glyph is no control", "☺♥", "", 2},
      {"stray continuation", "a\x80" "b", "ab", 1},
      {"cut short by ASCII", "\xC3" "a", "a", 1},
      {"cut short by a new character", "\xE2\x95" "é", "\x82", 1},
      {"overlong forms: a lead never used, a stray byte, one too long", "\xC0\xAF" "\xE0\x80\xAF", "", 3},
      {"surrogate", "\xED\xA0\x80", "", 1},
      {"beyond Unicode", "\xF4\x90\x80\x80" "\xF5\x80", "", 3},
  };
  for (const Case& c : cases) {
    // Both ends are included, so one call may get an empty string. A cut inside é leaves C3 for
    // the decoder to hold until A9 comes.
    for (std::size_t cut = 0; cut <= c.utf8.size(); ++cut) {
      lines::Utf8ToCp437 decoder;
      std::string cp437;
      decoder.Decode(c.utf8.substr(0, cut), cp437);
      decoder.Decode(c.utf8.substr(cut), cp437);
      EXPECT_EQ(cp437, c.cp437) << c.what << ", cut at " << cut;
      EXPECT_EQ(decoder.Dropped(), c.dropped) << c.what << ", cut at " << cut;
    }
  }
}

TEST(Utf8Cp437, ForgettingDropsACharacterBegun) {
  lines::Utf8ToCp437 decoder;
  std::string cp437;
  decoder.Decode("\xC3", cp437);
  decoder.Forget();
  decoder.Decode("\xA9" "a", cp437);  // the continuation is now a stray byte
  EXPECT_EQ(cp437, "a");
  // Only the stray A9 counts; the forgotten C3 does not, or this would be 2.
  EXPECT_EQ(decoder.Dropped(), 1u);
}

}  // namespace
}  // namespace quorvel::host
