// ASCII case-insensitive comparison for the forms of the line settings ("LOCAL", "Tty:"):
// only A-Z fold, so no locale changes what a setting means.
#pragma once

#include <algorithm>
#include <string_view>

namespace quorvel::machine {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
