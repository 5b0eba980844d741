// The runner's exit statuses: what the board can act on after a node's run. One table is
// the source of the numbers and of their one-line meanings (the manual page lists the same).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvel::app::node {

enum class NodeStatus : uint8_t {
  TargetEnded = 0,      // the hand-off was carried out and the target ended with status 0
  TargetFailed = 1,     // the target ran and ended with another status or by a signal
  Usage = 2,            // the command line is wrong: nothing was run
  NodeDirectory = 3,    // no node could be had (in use or cannot be prepared): the door was not run
  LineFailed = 4,       // the caller's line could not be set up: the door was not run
  DoorFailed = 5,       // the door could not be started or did not end normally
  NoHandOff = 6,        // the door left no hand-off line
  Unmappable = 7,       // the hand-off line is empty, too long, holds a NUL, not CALL, or a refused target
  NoTarget = 8,         // no executable of that name in the hand-off directory
  TargetNotStarted = 9, // the target was found but could not be started
};

inline constexpr std::array<std::string_view, 10> kNodeStatusMeanings = {
    "the hand-off was carried out and the target ended with status 0",
    "the target ran and ended with another status or by a signal",
    "the command line is wrong",
    "no node could be had",
    "the caller's line could not be set up",
    "the door could not be started or did not end normally",
    "the door left no hand-off line",
    "the hand-off line cannot be mapped",
    "no such target in the hand-off directory",
    "the target could not be started",
};
static_assert(kNodeStatusMeanings.size() == static_cast<size_t>(NodeStatus::TargetNotStarted) + 1);

constexpr int ExitCode(NodeStatus status) { return static_cast<int>(status); }

}  // namespace quorvel::app::node
