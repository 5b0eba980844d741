// The check of a descriptor the board says is the caller's connection (an fd:N binding):
// the door makes it before it takes the line, and the node runner before it starts the door,
// so a board that passed no descriptor is told so at once.
#pragma once

#include <optional>
#include <string>

namespace quorvel::host::lines {

// Why descriptor `fd` cannot be a caller's connection (not open, not a socket, not a
// connected one), or nothing when it can. A connection whose caller has already gone is
// one: the line starts with its carrier lost. Takes no byte from it.
std::optional<std::string> NotAConnection(int fd);

}  // namespace quorvel::host::lines
