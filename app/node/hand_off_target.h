// Finding a hand-off target among the executables of the sysop's hand-off directory, and
// the trust the runner needs in both before it starts one (often as root).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvel::app::node {

struct TargetNotFound {
  enum class Kind : uint8_t {
    Missing,        // no entry of that name (or the directory cannot be opened)
    NotExecutable,  // an entry of that name is there, but cannot be run
    Refused,        // the directory or the target may be changed by another user
  };
  std::string reason;  // one line for the log
  Kind kind = Kind::Missing;
};

// Why the runner will start nothing from the hand-off directory `directory` (links
// followed: the directory reached is the one looked at): it belongs to a user other than
// the runner's and root, or its group or others may write it (trusted_on_disk.h), so another
// user could put a target of their own in it. The reason names the directory, its owner and
// its mode; nothing when it is trusted or cannot be opened (FindHandOffTarget says so).
//
// Only the directory and the target are looked at, as sshd's StrictModes looks at a home
// and the file in it, not the levels above: a level above that others may write lets them
// point the path elsewhere, which looking at the parents of the directory reached would not
// see (only a walk of every link of the path as written would), and the board's directory,
// which decides what CORREO.BAT names, has the same levels above it and is the sysop's to
// keep as well.
std::optional<std::string> RefusedHandOffDirectory(const std::string& directory);

// The path of the executable file in `directory` named `target` ignoring the case of a to z
// (one spelled exactly so wins, otherwise the byte-wise smallest of the others). Only
// regular files the runner may execute are considered, so an entry of that name that
// cannot be run never hides one that can. `target` must hold no '/', '\', '.' or NUL
// (ReadHandOffLine refuses those). Links in the sysop's directory are followed. Refused
// (Kind::Refused) when the directory is (RefusedHandOffDirectory), or when the file chosen
// (the one a link leads to) belongs to a user other than the runner's and root or may be
// written by its group or others: a target that cannot be trusted is never passed over
// for another spelling, so the sysop hears of it. Otherwise the reason, with the target's
// name (or the entry that cannot be run) quoted as the door's messages quote outside text;
// nothing is changed either way.
std::variant<std::string, TargetNotFound> FindHandOffTarget(const std::string& directory, const std::string& target);

}  // namespace quorvel::app::node
