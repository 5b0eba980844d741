// ASCII case: only A-Z and a-z fold, so no locale changes what a name, a setting or a
// command word means. The one rule for every layer that matches or upper-cases text: the
// line settings ("LOCAL", "Tty:"), the node runner's hand-off line ("call"), the drives'
// match of DOS names (the host drive's against host names, the memory drive's keys), and
// the runtime's upper-casing of texts.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quorvel::machine {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` with a-z upper-cased, every other byte as it is.
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

constexpr bool StartsWithIgnoringCase(std::string_view value, std::string_view prefix) {
  return value.size() >= prefix.size() && SameIgnoringCase(value.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithIgnoringCase(std::string_view value, std::string_view suffix) {
  return value.size() >= suffix.size() &&
         SameIgnoringCase(value.substr(value.size() - suffix.size()), suffix);
}

}  // namespace quorvel::machine
