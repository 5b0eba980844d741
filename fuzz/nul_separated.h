// The inputs of the targets that read command lines and settings: values separated by NUL
// bytes, as no argument and no environment value can hold one.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

// The first value of `rest`, taken off it: the bytes up to the first NUL (which goes too),
// or all of them.
inline std::string TakeValue(std::string_view& rest) {
  const size_t end = std::min(rest.find('\0'), rest.size());
  std::string value(rest.substr(0, end));
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return value;
}

// Every value of `text`: none for an empty text, and an empty one after a last NUL.
inline std::vector<std::string> NulSeparated(std::string_view text) {
  std::vector<std::string> values;
  if (text.empty()) return values;
  for (;;) {
    const size_t end = text.find('\0');
    values.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return values;
    text.remove_prefix(end + 1);
  }
}

}  // namespace quorvel::fuzz
