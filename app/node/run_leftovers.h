// What the door or a target leaves behind: every process it starts, in a session of its
// own too, is part of the run. The runner is made the child subreaper of its descendants,
// so one whose parent ends becomes the runner's own child instead of init's; a run is over
// when the runner has no child left, and only then is the node free.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "app/node/runner_signals.h"

namespace quorvel::app::node {

// Makes the runner the subreaper of whatever it starts. False (errno set, nothing changed)
// when the system does not offer it.
bool AdoptOrphans();

// The runner's living descendants, found through /proc (each process's parent), nearest
// first. Those that end or start meanwhile may be missed or named after their end.
std::vector<pid_t> RunDescendants();

// Sends `signal_number` to each of the runner's descendants.
void SignalRunDescendants(int signal_number);

// Ends everything left of the run once its child has ended: each descendant is sent
// SIGTERM (SIGKILL when `at_once`), and whatever is left `grace_seconds` later is killed.
// Returns when the runner has no child left, so nothing of the run remains. A SIGHUP or
// SIGTERM read meanwhile is given to `on_hang_up`.
void EndRunLeftovers(const RunnerSignals& signals, bool at_once, int grace_seconds,
                     const std::function<void(int)>& on_hang_up);

}  // namespace quorvel::app::node
