// The host's waiter: one poll(2) over the descriptors that can bring input (console, lines)
// with a timeout to the deadline or the earliest event a registered source expects.
//
// Owners keep their descriptors in the set only while they can still bring something: a
// descriptor at end of file or hung up stays readable for ever, so its owner must take it
// out (from its readiness callback or when its own read finds the end), or every wait
// would return at once and the program would spin.
#pragma once

#include <poll.h>
#include <signal.h>

#include <functional>
#include <optional>
#include <vector>

#include "machine/clock.h"
#include "machine/event_source.h"
#include "machine/waiter.h"

namespace quorvel::host {

// The poll(2) timeout that sleeps until `deadline`: whole milliseconds rounded up (so the
// wait never ends before it), 0 once it has passed.
int PollMillisecondsUntil(machine::Nanos deadline, machine::Nanos now);
// The ppoll(2) timeout that sleeps until `deadline`; zero once it has passed.
timespec PollTimeoutUntil(machine::Nanos deadline, machine::Nanos now);

// Output held back in the program that must leave before it sleeps (the console's
// buffered standard output), so a reader sees everything written before each wait.
class HeldOutput {
 public:
  virtual ~HeldOutput() = default;
  virtual void Flush() = 0;
};

class PollWaiter final : public machine::Waiter {
 public:
  // Called after a wait with the poll(2) result bits of the descriptor; may Unwatch it.
  using Readiness = std::function<void(short revents)>;

  // Every wait and look runs with `sleep_mask` as the signal mask (ppoll's), when given: a
  // signal blocked outside them that it lets through ends a wait at once, also when it
  // came before the wait began (see HangUpSleepMask). Without one the mask stays as it is.
  explicit PollWaiter(const machine::MonotonicClock& clock, std::optional<sigset_t> sleep_mask = std::nullopt)
      : clock_(clock), sleep_mask_(sleep_mask) {}

  // Adds `fd` to the set for `events` (POLLIN and so on), replacing an earlier entry of it.
  void Watch(int fd, short events, Readiness on_ready = {});
  // Takes `fd` out of the set; nothing when it is not in it.
  void Unwatch(int fd);
  bool IsWatching(int fd) const;

  // The source must outlive the waiter or be removed first.
  void AddSource(const machine::EventSource& source);
  void RemoveSource(const machine::EventSource& source);
  // Flushed before every sleep (not before a look); must outlive the waiter or be removed.
  void AddHeldOutput(HeldOutput& output);
  void RemoveHeldOutput(HeldOutput& output);

  // Sleeps in one poll(2) until a watched descriptor is ready, the clock reaches
  // `deadline` or a source's next event, or a signal comes; then runs the callbacks of the
  // ready descriptors. A descriptor that poll(2) calls invalid is dropped from the set.
  void SleepUntil(machine::Nanos deadline) override;
  // One poll(2) with a zero timeout for everything but waiting data (a hang-up, an
  // error, the peer's shutdown, room to write), then the callbacks of the descriptors so
  // found, as after a wait. Data is left to the next wait: a line reads from its
  // descriptor when told of readiness, and the program waits only when it has taken
  // what it received, so reading only in waits keeps a flood from outrunning the
  // driver's receive buffer.
  void LookNow() override;

 private:
  struct Watched {
    int fd;
    short events;
    Readiness on_ready;
  };

  // One ppoll(2) over the watched descriptors for their events within
  // `events_looked_for`, with `timeout` (none: no limit), then the callbacks of those
  // found ready.
  void PollAndDispatch(const timespec* timeout, short events_looked_for);

  const machine::MonotonicClock& clock_;
  const std::optional<sigset_t> sleep_mask_;
  std::vector<Watched> watched_;
  // The poll(2) set, kept between calls so a poll allocates nothing once the set has
  // reached its size.
  std::vector<pollfd> fds_;
  std::vector<const machine::EventSource*> sources_;
  std::vector<HeldOutput*> held_outputs_;
};

}  // namespace quorvel::host
