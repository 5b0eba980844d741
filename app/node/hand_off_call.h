// Reading the line the door left in CORREO.BAT as a call: "CALL TARGET WORD...", split on
// blanks and tabs. The words are never given to a shell; the target is only a name, to be
// looked up in the sysop's hand-off directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::app::node {

// The longest hand-off line taken, without its line end. The door's own lines are far
// shorter; a longer one is refused rather than cut, so no target runs with cut words.
inline constexpr std::size_t kHandOffLineLimit = 64 * 1024;

struct HandOffCall {
  std::string target;              // no '/', '\', '.' in it
  std::vector<std::string> words;  // the target's arguments, in order
};

struct HandOffRefusal {
  std::string reason;  // one line for the log
};

// The line up to its first CR or LF (or the whole text when it holds none) as a call.
// Refused: an empty line, one over kHandOffLineLimit, one holding a NUL (it would cut the
// word it is in), one not beginning with CALL, one naming no target or a refused one. A
// reason quotes the line and the name as the door's messages do (control bytes as \xHH).
std::variant<HandOffCall, HandOffRefusal> ReadHandOffLine(std::string_view line);

}  // namespace quorvel::app::node
