/*
 * Holds the session's table from PC bytes to Unicode and answers two lookups: from a typed
 * character back to its byte, which the key decoder uses, and from a character to be drawn to a
 * line-drawing letter. The second needs no object, because it reads a fixed table of its own. Both
 * scan from the front, take the first match and return nothing when there is none.
 */
#include "host/console/curses_glyphs.h"

#include <algorithm>

namespace quorvel::host::console {

namespace {

// UpperByteOf searches from here; the key decoder settles code points up to 127 itself before it
// asks.
constexpr uint8_t kFirstUpperByte = 128;

// Several characters share a letter (┌ ╒ ╓ ╔ all give l), so a letter cannot be turned back into
// its character.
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

// Reads all 256 entries, so the pointer must not be null or lead to a shorter array.
PcGlyphs::PcGlyphs(const uint32_t* code_points) {
  std::copy(code_points, code_points + code_points_.size(), code_points_.begin());
}

// A character found only below byte 128 gives nothing; if two upper bytes share a glyph, the lower
// byte wins.
std::optional<uint8_t> PcGlyphs::UpperByteOf(char32_t code_point) const {
  const auto upper = code_points_.begin() + kFirstUpperByte;
  const auto found = std::find(upper, code_points_.end(), code_point);
  if (found == code_points_.end()) return std::nullopt;
  // Measured from the table's start, not from the upper half: é, two places into that half, gives
  // 130. The index is at most 255, so the cast loses nothing.
  return static_cast<uint8_t>(found - code_points_.begin());
}

// The letter draws its shape only in the terminal's alternate character set; printed plainly it is
// just a letter.
std::optional<char> PcGlyphs::LineDrawingLetter(char32_t code_point) {
  for (const LineLetter& entry : kLineLetters) {
    if (entry.code_point == code_point) return entry.letter;
  }
  return std::nullopt;
}

}  // namespace quorvel::host::console
