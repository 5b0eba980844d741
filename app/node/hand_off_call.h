// Reading the line the door left in CORREO.BAT as a call: "CALL TARGET WORD...", split on
// blanks and tabs. The words are never given to a shell; the target is only a name, to be
// looked up in the sysop's hand-off directory.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::app::node {

struct HandOffCall {
  std::string target;              // no '/', '\', '.' in it
  std::vector<std::string> words;  // the target's arguments, in order
};

struct HandOffRefusal {
  std::string reason;  // one line for the log
};

// The line up to its first CR or LF.
std::variant<HandOffCall, HandOffRefusal> ReadHandOffLine(std::string_view line);

}  // namespace quorvel::app::node
