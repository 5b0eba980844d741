// Splitting a line into words on blanks (spaces and tabs), the way the door splits its
// command line and the runner splits a hand-off line.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::app::node {

inline constexpr std::string_view kBlanks = " \t";

// The words of `text` in order; runs of blanks and blanks at either end make no empty word.
inline std::vector<std::string_view> BlankSeparatedWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = text.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    const size_t end = text.find_first_of(kBlanks, at);
    words.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return words;
}

}  // namespace quorvel::app::node
