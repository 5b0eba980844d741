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

// The command-line text: the program's arguments after its name joined by single blanks,
// leading blanks skipped, cut at the first CR or NUL, a to z upper-cased, at most 126
// bytes. Never fails.
Text GetCommandText(std::span<const char* const> args_after_program_name);

// 1-based position of the first occurrence of pattern; 0 when absent or haystack empty;
// 1 for an empty pattern in a non-empty haystack.
int16_t FindText(const Text& haystack, const Text& pattern);

// The first n bytes. Fails with 5 when n < 0.
Text LeftText(const Text& text, int32_t n, Site site = Site::Here());

// Up to count bytes from position start on. Fails with 5 when start < 1 or count < 0.
Text MidText(const Text& text, int32_t start, int32_t count, Site site = Site::Here());

// a to z turned into A to Z; no other byte changes.
Text UpperText(const Text& text);

// a followed by b. Fails with 5 when the total exceeds 32767 bytes.
Text JoinText(const Text& a, const Text& b, Site site = Site::Here());

// True when both have the same bytes.
bool TextEquals(const Text& a, const Text& b);

// Decimal text with a sign position: " 5", " 0", "-5".
Text IntegerText(int16_t value);

// The number-reading rule. Fails with 6 (beyond the double range) or 13 (a "%" or "&"
// suffix after a number that does not qualify).
double TextValue(const Text& text, Site site = Site::Here());

// Conversions of a double; a result outside the target range fails with 6.
int16_t RoundToInt16(double value, Site site = Site::Here());  // nearest, ties to even
int16_t FloorToInt16(double value, Site site = Site::Here());  // rounded down
int32_t RoundToInt32(double value, Site site = Site::Here());  // nearest, ties to even

}  // namespace quorvel::rt
