// Finding a hand-off target among the executables of the sysop's hand-off directory.
#pragma once

#include <string>
#include <variant>

namespace quorvel::app::node {

struct TargetNotFound {
  std::string reason;           // one line for the log
  bool not_executable = false;  // an entry of that name is there, but cannot be run
};

// The path of the executable file in `directory` named `target` ignoring the case of a to z
// (one spelled exactly so wins, otherwise the byte-wise smallest of the others). Only
// regular files the runner may execute are considered, so an entry of that name that
// cannot be run never hides one that can. `target` must hold no '/', '\', '.' or NUL
// (ReadHandOffLine refuses those). Links in the sysop's directory are followed. Otherwise
// the reason, with the target's name (or the entry that cannot be run) quoted as the
// door's messages quote outside text; nothing is changed either way.
std::variant<std::string, TargetNotFound> FindHandOffTarget(const std::string& directory, const std::string& target);

}  // namespace quorvel::app::node
