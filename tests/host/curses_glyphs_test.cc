#include "host/console/curses_glyphs.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/console/cp437.h"

namespace quorvel::host {
namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t code_point;
};

// The glyphs as the curses module has them: from the program's table, handed over as the
// plain code points a session starts with.
host::console::PcGlyphs ProgramGlyphs() { return host::console::PcGlyphs(host::console::kCp437CodePoints.data()); }

TEST(PcGlyphsTest, EveryByteShowsItsPcGlyph) {
  const std::vector<GlyphCase> cases = {
      // below 32: the display's glyphs, not control codes
      {0x00, U' '}, {0x01, U'☺'}, {0x0D, U'♪'}, {0x1B, U'←'},
      // ASCII, and the house the display shows for 127
      {'A', U'A'}, {'~', U'~'}, {0x7F, U'⌂'},
      // the upper half: letters, box drawing, blocks, Greek, the last blank
      {0x82, U'é'}, {0x9C, U'£'}, {0xB3, U'│'}, {0xC9, U'╔'}, {0xCD, U'═'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  const host::console::PcGlyphs glyphs = ProgramGlyphs();
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(glyphs.CodePoint(c.byte), c.code_point) << "byte=" << int{c.byte};
  }
}

TEST(PcGlyphsTest, TypedCharactersFindTheirUpperHalfByte) {
  const host::console::PcGlyphs glyphs = ProgramGlyphs();
  EXPECT_EQ(glyphs.UpperByteOf(U'é'), 0x82);
  EXPECT_EQ(glyphs.UpperByteOf(U'Ñ'), 0xA5);
  EXPECT_EQ(glyphs.UpperByteOf(U'€'), std::nullopt);
  // Only the upper half: ASCII and the low glyphs are no typed character's byte.
  EXPECT_EQ(glyphs.UpperByteOf(U'A'), std::nullopt);
  EXPECT_EQ(glyphs.UpperByteOf(U'☺'), std::nullopt);
}

TEST(PcGlyphsTest, LineDrawingStandsInForBoxCharacters) {
  EXPECT_EQ(host::console::PcGlyphs::LineDrawingLetter(U'╔'), 'l');
  EXPECT_EQ(host::console::PcGlyphs::LineDrawingLetter(U'┘'), 'j');
  EXPECT_EQ(host::console::PcGlyphs::LineDrawingLetter(U'╬'), 'n');
  EXPECT_EQ(host::console::PcGlyphs::LineDrawingLetter(U'▒'), 'a');
  EXPECT_EQ(host::console::PcGlyphs::LineDrawingLetter(U'é'), std::nullopt);
}

}  // namespace
}  // namespace quorvel::host
