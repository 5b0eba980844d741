#include "host/console/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace quorvel::host {
namespace {

// The C library's own conversion of the PC character set, for the printable bytes (its
// table gives control codes for 00h-1Fh and 7Fh, where the display shows glyphs).
std::string LibraryUtf8(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  size_t in_left = 1;
  size_t out_left = sizeof out;
  iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  return std::string(out, out_at);
}

TEST(Cp437, GlyphsMatchTheLibraryTableForPrintableBytes) {
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;
    std::string ours;
    host::console::AppendCp437Glyph(static_cast<uint8_t>(byte), ours);
    EXPECT_EQ(ours, LibraryUtf8(static_cast<uint8_t>(byte))) << "byte=" << byte;
  }
}

TEST(Cp437, ControlBytesShowAsTheDisplaysGlyphs) {
  struct Case {
    uint8_t byte;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x7F, "\u2302"},
  };
  for (const Case& c : cases) {
    std::string ours;
    host::console::AppendCp437Glyph(c.byte, ours);
    EXPECT_EQ(ours, c.utf8) << "byte=" << int{c.byte};
  }
}

}  // namespace
}  // namespace quorvel::host
