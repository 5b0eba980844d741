// The shape every reason the program gives for a refusal must have, whatever the input:
// one line of printable ASCII, so that no byte of the outside text it names reaches a log or
// the sysop's terminal as a control.
#pragma once

#include <string_view>

namespace quorvel::fuzz {

inline bool OnePrintableLine(std::string_view reason) {
  if (reason.empty()) return false;
  for (const char c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}

}  // namespace quorvel::fuzz
