// What the door or a target leaves behind: every process it starts, in a session of its
// own too, is part of the run. The process that starts the program (the call's supervisor,
// call_supervisor.h) is made the child subreaper of its descendants, so one whose parent
// ends becomes its own child instead of init's; a run is over when it has no child left.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "app/node/runner_signals.h"

namespace quorvel::app::node {

// Makes the calling process the subreaper of whatever it starts. False (errno set, nothing
// changed) when the system does not offer it.
bool AdoptOrphans();

// The calling process's living descendants, found through /proc (each process's parent),
// nearest first. Those that end or start meanwhile may be missed or named after their end.
std::vector<pid_t> RunDescendants();

// Reaps every child of the calling process that has ended, giving each one's pid and
// waitpid(2) status to `reaped`; false once it has no child left.
bool ReapChildren(const std::function<void(pid_t, int)>& reaped = {});

// The end of everything left of a run below the calling process, one round at a time
// between the caller's waits: once begun, each descendant is sent SIGTERM once, and
// whatever is left when the kill comes is sent SIGKILL, every round, so that a pid taken
// again by a new process is not passed over.
class RunEnding {
 public:
  using Clock = std::chrono::steady_clock;

  // Begins (when it has not) with the kill `grace` from now, or at the kill already set
  // when that comes sooner.
  void Begin(Clock::duration grace);
  // Kills everything from now on, a spared process included.
  void KillNow();
  // `pid` was told otherwise of the end: it is not sent SIGTERM, and not killed before
  // `until` (unless KillNow comes first).
  void Spare(pid_t pid, Clock::time_point until);

  // Sends what is due now.
  void Round();
  // How long the caller may sleep before the next round: -1 (no limit) before the end has
  // begun.
  int WaitMilliseconds() const;

 private:
  bool begun_ = false;
  bool killing_ = false;  // the kill came
  Clock::time_point kill_at_;
  std::set<pid_t> told_;  // sent SIGTERM already
  std::optional<pid_t> spared_;
  Clock::time_point spared_until_;
};

// Ends everything left below the calling process: each descendant is sent SIGTERM
// (SIGKILL when `at_once`), and whatever is left `grace_seconds` later is killed. Returns
// when there is no child left. A hang-up read meanwhile is given to `on_hang_up`.
void EndRunLeftovers(const RunnerSignals& signals, bool at_once, int grace_seconds,
                     const std::function<void(int)>& on_hang_up);

}  // namespace quorvel::app::node
