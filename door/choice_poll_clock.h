// The time model of the choice wait: every poll that finds nothing counts as one
// millisecond, so the idle limit of 300000 polls lasts about five minutes. The door does
// not wake for each of those polls: it sleeps until input may have come, the watch's next
// tick falls due or the limit's poll comes, and counts the empty polls in between here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "machine/clock.h"

namespace quorvel::door {

inline constexpr machine::Nanos kPollLength = std::chrono::milliseconds(1);

class ChoicePollClock {
 public:
  explicit ChoicePollClock(machine::Nanos wait_start) : start_(wait_start) {}

  // One more poll has run in full.
  void PollRan() { ++polls_done_; }
  int64_t PollsDone() const { return polls_done_; }

  // When the poll with this 0-based index is due.
  machine::Nanos DueTime(int64_t poll_index) const { return start_ + kPollLength * poll_index; }

  // The index of the first poll due at or after `when`.
  int64_t FirstPollAtOrAfter(machine::Nanos when) const {
    if (when <= start_) return 0;
    return ((when - start_) + kPollLength - machine::Nanos(1)) / kPollLength;
  }

  // How many polls should have run by `now`.
  int64_t PollsDueBy(machine::Nanos now) const {
    if (now < start_) return 0;
    return (now - start_) / kPollLength + 1;
  }

  // The polls to count as empty, without running them, on waking at `now`: all that are
  // due except the last (which runs in full and may find what woke the door), and never
  // the poll `must_run` (the limit's poll, or the first poll after a watch tick), which
  // has to run in full for its checkpoint and its count.
  int64_t EmptyPollsToCount(machine::Nanos now, int64_t must_run) const {
    const int64_t last_due = PollsDueBy(now) - 1;
    return std::max<int64_t>(0, std::min(last_due, must_run) - polls_done_);
  }

  void CountedWithoutRunning(int64_t polls) { polls_done_ += polls; }

 private:
  machine::Nanos start_;
  int64_t polls_done_ = 0;
};

}  // namespace quorvel::door
