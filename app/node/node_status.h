// The runner's exit statuses: what the board can act on after a node's run. One table is
// the source of the numbers and of their one-line meanings (the manual page and --help list
// the same). The numbers of the first ten are kept as boards already act on them; the
// outcomes the door tells the runner of (door_outcome.h) came later and follow them, each
// new one after the last.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/status_table.h"

namespace quorvel::app::node {

enum class NodeStatus : uint8_t {
  TargetEnded = 0,       // the door kept the line; the target it named ran and ended with status 0
  TargetFailed = 1,      // the door kept the line; the target ran and ended with another status or by a signal
  Usage = 2,             // the command line is wrong: nothing was run
  NodeDirectory = 3,     // no node could be had (in use or cannot be prepared): the door was not run
  LineFailed = 4,        // the caller's line could not be set up: the door was not run
  DoorFailed = 5,        // the door could not be started or did not end normally
  NoHandOff = 6,         // the door hung up and left no hand-off line for another reason (no menu, say)
  Unmappable = 7,        // the hand-off line is empty, too long, holds a NUL, not CALL, or a refused target
  NoTarget = 8,          // no executable of that name in the hand-off directory
  TargetNotStarted = 9,  // the target was found but could not be started
  LoggedOff = 10,        // the caller chose one of the menu's last two entries: hung up, the after-call target ran
  CarrierLost = 11,      // the caller hung up (the door lost the carrier, or before the door): the after-call target ran
  IdleLimit = 12,        // no key before the idle limit: the door hung up; nothing written, nothing run
  NoItem = 13,           // the caller's key has no item the door could read: it hung up; nothing written, nothing run
  DropFile = 14,         // the drop file cannot be used: nothing was run
  StartUpFailed = 15,    // the door could not take the call (its configuration or its line): hung up, the after-call target ran
  NoLine = 16,           // the door's port is wired to no line (or is not 1 to 4): it hung up; nothing was run
};

using NodeStatusMeaning = StatusMeaning<NodeStatus>;

inline constexpr std::array<NodeStatusMeaning, 17> kNodeStatusMeanings = {{
    {NodeStatus::TargetEnded, "the door kept the line; the target ran and ended with status 0"},
    {NodeStatus::TargetFailed, "the door kept the line; the target ran and ended with another status or by a signal"},
    {NodeStatus::Usage, "the command line is wrong"},
    {NodeStatus::NodeDirectory, "no node could be had"},
    {NodeStatus::LineFailed, "the caller's line could not be set up"},
    {NodeStatus::DoorFailed, "the door could not be started or did not end normally"},
    {NodeStatus::NoHandOff, "the door hung up and left no hand-off line"},
    {NodeStatus::Unmappable, "the hand-off line cannot be mapped"},
    {NodeStatus::NoTarget, "no such target in the hand-off directory"},
    {NodeStatus::TargetNotStarted, "the target could not be started"},
    {NodeStatus::LoggedOff, "the caller logged off: the door hung up and the after-call target ran"},
    {NodeStatus::CarrierLost, "the caller hung up: the after-call target ran"},
    {NodeStatus::IdleLimit, "the idle limit: the door hung up, nothing was run"},
    {NodeStatus::NoItem, "the caller's key has no item: the door hung up, nothing was run"},
    {NodeStatus::DropFile, "the drop file cannot be used"},
    {NodeStatus::StartUpFailed, "the door could not take the call: it hung up and the after-call target ran"},
    {NodeStatus::NoLine, "the door's port is wired to no line: it hung up, nothing was run"},
}};
static_assert(EveryStatusInOrder(kNodeStatusMeanings),
              "kNodeStatusMeanings lists every status once, in the order of their numbers");

constexpr int ExitCode(NodeStatus status) { return static_cast<int>(status); }

}  // namespace quorvel::app::node
