// Text operations: the command-line text, searching, cutting, joining, comparing and
// the decimal text of an integer.
#include "runtime/text.h"

#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "machine/ascii.h"
#include "machine/ascii_case.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;
namespace {

constexpr char kBlank = ' ';
constexpr char kMinus = '-';

// Runs `make`, which builds a text; an exhausted store becomes error 14 at `site`.
template <typename Make>
Text MakeText(Site site, Make&& make) {
  try {
    return std::forward<Make>(make)();
  } catch (const std::bad_alloc&) {
    Raise(Err::OutOfStringSpace, site);
  }
}

// The command tail as the program was given it: the arguments joined by single blanks,
// holding no more than the tail's capacity.
Text CommandTail(std::span<const char* const> args) {
  Text tail;
  const auto room = [&tail] {
    return static_cast<size_t>(kCommandTailCapacity) - tail.size();
  };
  bool first = true;
  for (const char* arg : args) {
    if (!first) {
      if (room() == 0) break;
      tail.push_back(kBlank);
    }
    first = false;
    const std::string_view bytes = arg != nullptr ? std::string_view(arg) : std::string_view();
    tail.append(bytes.substr(0, room()));
    if (room() == 0) break;
  }
  return tail;
}

}  // namespace

Text GetCommandText(std::span<const char* const> args_after_program_name) {
  const Text tail = CommandTail(args_after_program_name);
  size_t at = 0;
  while (at < tail.size() && tail[at] == kBlank) ++at;
  Text result;
  for (; at < tail.size(); ++at) {
    const char c = tail[at];
    if (c == ascii::kCr || c == ascii::kNul) break;
    result.push_back(machine::AsciiUpper(c));
  }
  return result;
}

int16_t FindText(const Text& haystack, const Text& pattern) {
  if (haystack.empty()) return 0;
  const size_t at = haystack.find(pattern);
  // A position beyond the longest text cannot be named; texts never grow that long.
  if (at == Text::npos || at >= static_cast<size_t>(kMaxTextLength)) return 0;
  return static_cast<int16_t>(at + 1);
}

Text LeftText(const Text& text, int32_t n, Site site) {
  if (n < 0) Raise(Err::IllegalFunctionCall, site);
  return MakeText(site, [&] { return text.substr(0, static_cast<size_t>(n)); });
}

Text MidText(const Text& text, int32_t start, int32_t count, Site site) {
  if (start < 1 || count < 0) Raise(Err::IllegalFunctionCall, site);
  const size_t from = static_cast<size_t>(start) - 1;
  if (from >= text.size()) return Text();
  return MakeText(site, [&] { return text.substr(from, static_cast<size_t>(count)); });
}

Text UpperText(const Text& text, Site site) {
  return MakeText(site, [&] { return machine::AsciiUpper(text); });
}

Text JoinText(const Text& a, const Text& b, Site site) {
  if (a.size() + b.size() > static_cast<size_t>(kMaxTextLength)) {
    Raise(Err::IllegalFunctionCall, site);
  }
  return MakeText(site, [&] {
    Text joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    return joined;
  });
}

bool TextEquals(const Text& a, const Text& b) { return a == b; }

Text IntegerText(int16_t value) {
  // The magnitude of -32768 does not fit in 16 bits; widen first.
  const int32_t wide = value;
  Text digits = std::to_string(std::abs(wide));
  digits.insert(digits.begin(), wide < 0 ? kMinus : kBlank);
  return digits;
}

}  // namespace quorvel::rt
