// Texts: byte strings of 0 to 32767 bytes in the PC character set. A NUL byte is an
// ordinary byte. Every operation returns a new text and leaves its arguments alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quorvel::rt {

using Text = std::string;

inline constexpr int32_t kMaxTextLength = 32767;
// The count the door passes to MidText to mean "to the end".
inline constexpr int32_t kToTheEnd = 32767;
// The capacity of the command tail the program is started with.
inline constexpr int32_t kCommandTailCapacity = 126;

// The command-line text. The command tail is the program's arguments after its name
// joined by single blanks and cut to 126 bytes; of that tail, leading blanks (not tabs)
// are skipped, the copy stops at the first CR or NUL, and a to z are upper-cased.
// A null argument counts as an empty one. Never fails.
Text GetCommandText(std::span<const char* const> args_after_program_name);

// 1-based position of the first occurrence of pattern; 0 when absent or haystack empty;
// 1 for an empty pattern in a non-empty haystack. Never fails.
int16_t FindText(const Text& haystack, const Text& pattern);

// The first n bytes (the whole text when n reaches its length). Fails with 5 when n < 0,
// with 14 when no store is left for the result.
Text LeftText(const Text& text, int32_t n, Site site);

// Up to count bytes from position start on; empty when start lies beyond the end. Fails
// with 5 when start < 1 or count < 0, with 14 when no store is left for the result.
Text MidText(const Text& text, int32_t start, int32_t count, Site site);

// a to z turned into A to Z; no other byte changes. Fails with 14 when no store is left
// for the result.
Text UpperText(const Text& text, Site site);

// a followed by b. Fails with 5 when the total exceeds 32767 bytes, with 14 when no
// store is left for the result.
Text JoinText(const Text& a, const Text& b, Site site);

// True when both have the same length and the same bytes. Never fails.
bool TextEquals(const Text& a, const Text& b);

// Decimal text with a sign position: " 5", " 0", "-5", "-32768". Never fails.
Text IntegerText(int16_t value);

// The number-reading rule: the value of the number at the start of the text, 0 when
// there is none. Fails with 6 when the number lies beyond the double range (or a "&H"
// or "&O" number beyond 32 bits), with 13 when a "%" or "&" right after the number does
// not fit it.
double TextValue(const Text& text, Site site);

// Conversions of a double; a rounded result outside the target range, and NaN, fail
// with 6.
int16_t RoundToInt16(double value, Site site);  // nearest, ties to even
int16_t FloorToInt16(double value, Site site);  // rounded down
int32_t RoundToInt32(double value, Site site);  // nearest, ties to even

}  // namespace quorvel::rt
