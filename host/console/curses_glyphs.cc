#include "host/console/curses_glyphs.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "host/console/cp437.h"

namespace quorvel::machine {

namespace {

constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kDeleteByte = 127;
constexpr uint8_t kFirstUpperByte = 128;
constexpr char32_t kFirstC1Control = 0x80;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kLastC0Control = 0x1F;
constexpr char32_t kDeleteCodePoint = 0x7F;

// The charset names the host's conversion knows the PC character set and UCS-4 by.
constexpr const char* kPcCharset = "CP437";
constexpr const char* kCodePointCharset = "UTF-32LE";
constexpr std::size_t kCodePointBytes = 4;
constexpr int kBitsPerByte = 8;

bool IsControl(char32_t cp) {
  return cp <= kLastC0Control || cp == kDeleteCodePoint || (cp >= kFirstC1Control && cp <= kLastC1Control);
}

// The host's conversion of one byte; nothing when it has none for the byte.
std::optional<char32_t> Convert(iconv_t conversion, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[kCodePointBytes] = {};
  char* in_at = in;
  char* out_at = reinterpret_cast<char*>(out);
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  if (iconv(conversion, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
      out_left != 0) {
    return std::nullopt;
  }
  char32_t cp = 0;
  for (std::size_t i = kCodePointBytes; i-- > 0;) cp = (cp << kBitsPerByte) | out[i];
  return cp;
}

struct LineLetter {
  char32_t code_point;
  char letter;
};

// The VT100 special graphics letters: j ┘, k ┐, l ┌, m └, n ┼, q ─, t ├, u ┤, v ┴, w ┬,
// x │, a the checker board, 0 the solid block, ` the diamond, f °, g ±, y ≤, z ≥, { π,
// } £, ~ the bullet, and the arrows , + . - (left, right, down, up).
constexpr LineLetter kLineLetters[] = {
    {0x2500, 'q'}, {0x2550, 'q'},                                              // ─ ═
    {0x2502, 'x'}, {0x2551, 'x'},                                              // │ ║
    {0x250C, 'l'}, {0x2552, 'l'}, {0x2553, 'l'}, {0x2554, 'l'},                // ┌ ╒ ╓ ╔
    {0x2510, 'k'}, {0x2555, 'k'}, {0x2556, 'k'}, {0x2557, 'k'},                // ┐ ╕ ╖ ╗
    {0x2514, 'm'}, {0x2558, 'm'}, {0x2559, 'm'}, {0x255A, 'm'},                // └ ╘ ╙ ╚
    {0x2518, 'j'}, {0x255B, 'j'}, {0x255C, 'j'}, {0x255D, 'j'},                // ┘ ╛ ╜ ╝
    {0x251C, 't'}, {0x255E, 't'}, {0x255F, 't'}, {0x2560, 't'},                // ├ ╞ ╟ ╠
    {0x2524, 'u'}, {0x2561, 'u'}, {0x2562, 'u'}, {0x2563, 'u'},                // ┤ ╡ ╢ ╣
    {0x252C, 'w'}, {0x2564, 'w'}, {0x2565, 'w'}, {0x2566, 'w'},                // ┬ ╤ ╥ ╦
    {0x2534, 'v'}, {0x2567, 'v'}, {0x2568, 'v'}, {0x2569, 'v'},                // ┴ ╧ ╨ ╩
    {0x253C, 'n'}, {0x256A, 'n'}, {0x256B, 'n'}, {0x256C, 'n'},                // ┼ ╪ ╫ ╬
    {0x2591, 'a'}, {0x2592, 'a'}, {0x2593, 'a'},                               // ░ ▒ ▓
    {0x2588, '0'}, {0x2584, '0'}, {0x258C, '0'}, {0x2590, '0'}, {0x2580, '0'},  // █ ▄ ▌ ▐ ▀
    {0x25A0, '0'},                                                             // ■
    {0x2666, '`'},                                                             // ♦
    {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2264, 'y'}, {0x2265, 'z'}, {0x03C0, '{'},  // ° ± ≤ ≥ π
    {0x00A3, '}'}, {0x2022, '~'}, {0x2219, '~'}, {0x00B7, '~'},                // £ • ∙ ·
    {0x2190, ','}, {0x2192, '+'}, {0x2193, '.'}, {0x2191, '-'},                // ← → ↓ ↑
    {0x25C4, ','}, {0x25BA, '+'}, {0x25BC, '.'}, {0x25B2, '-'},                // ◄ ► ▼ ▲
    {0x2260, '|'},                                                             // ≠
};

}  // namespace

PcGlyphs::PcGlyphs() {
  std::copy(kCp437CodePoints.begin(), kCp437CodePoints.end(), code_points_.begin());
  const iconv_t conversion = iconv_open(kCodePointCharset, kPcCharset);
  if (conversion == reinterpret_cast<iconv_t>(-1)) return;
  from_host_conversion_ = true;
  for (int byte = kFirstPrintable; byte <= UINT8_MAX; ++byte) {
    const std::optional<char32_t> cp = Convert(conversion, static_cast<uint8_t>(byte));
    // A control code (the table's 127) or no answer: the display's own glyph stays.
    if (cp && !IsControl(*cp)) {
      code_points_[byte] = *cp;
    } else if (byte != kDeleteByte) {
      from_host_conversion_ = false;
    }
  }
  iconv_close(conversion);
}

const PcGlyphs& PcGlyphs::Get() {
  static const PcGlyphs glyphs;
  return glyphs;
}

std::optional<uint8_t> PcGlyphs::UpperByteOf(char32_t code_point) const {
  const auto upper = code_points_.begin() + kFirstUpperByte;
  const auto found = std::find(upper, code_points_.end(), code_point);
  if (found == code_points_.end()) return std::nullopt;
  return static_cast<uint8_t>(found - code_points_.begin());
}

std::optional<char> PcGlyphs::LineDrawingLetter(char32_t code_point) {
  for (const LineLetter& entry : kLineLetters) {
    if (entry.code_point == code_point) return entry.letter;
  }
  return std::nullopt;
}

}  // namespace quorvel::machine
