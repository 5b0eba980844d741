// The check of a descriptor the board names as the caller's connection (an fd:N binding, a
// DOOR32.SYS comm handle), made before the door starts: the door must find the caller on
// that descriptor, under that number, and the runner must never hand a descriptor of its
// own (its log, the door's pipes, the node's hold) to the door as the caller.
#pragma once

#include <optional>
#include <string>

namespace quorvel::app::node {

// Why descriptor `fd` cannot be the caller's connection, or nothing when it can be:
//   - not open, not a socket or not a connected one (host::lines::NotAConnection);
//   - standard error: the door's standard error is the pipe of its messages to the
//     runner's log (and a target's is the runner's to give), so the door would find that
//     pipe under the number;
//   - a descriptor the runner opened itself: every one of them is close-on-exec, while one
//     the board hands over came through exec and cannot be, whenever this is asked.
// Standard input and output are the caller's when they are connected sockets: the door
// and the target get them unchanged. Takes no byte from it; nothing is changed.
std::optional<std::string> CallersDescriptorRefusal(int fd);

}  // namespace quorvel::app::node
