// The waiter of a simulated machine: a wait moves the fake clock on to the earliest of its
// deadline and the next event of any registered source, so runs are exact and take no
// real time. After every wait and every look the sources are told (EventSource::Looked),
// as a host waiter's poll(2) is how host lines learn what happened on them.
#pragma once

#include <vector>

#include "machine/clock.h"
#include "machine/event_source.h"
#include "machine/waiter.h"
#include "sim/fake_clock.h"

namespace quorvel::sim {

// Waits that leave the clock where it is this many times in a row mean the caller is
// spinning on an event it never takes; the waiter then fails the test instead of hanging.
inline constexpr int kStalledWaitLimit = 10000;

class SimulatedWaiter final : public machine::Waiter {
 public:
  explicit SimulatedWaiter(FakeClock& clock) : clock_(clock) {}

  // The source must outlive the waiter or be removed first. Adding one twice adds it once.
  void AddSource(machine::EventSource& source);
  void RemoveSource(const machine::EventSource& source);

  // Returns at once, the clock unchanged, when a source's event is already due; otherwise
  // advances the clock to the earliest of `deadline` and the sources' next events (never
  // backwards). Throws std::logic_error when nothing could ever end the wait (no deadline,
  // no event) and after kStalledWaitLimit waits in a row that left the clock unchanged.
  void SleepUntil(machine::Nanos deadline) override;
  // Tells the sources they were looked at; the clock stays where it is.
  void LookNow() override;

  // Waits so far, for tests that check a wait happened; looks so far.
  int WaitCount() const { return waits_; }
  int LookCount() const { return looks_; }

 private:
  FakeClock& clock_;
  std::vector<machine::EventSource*> sources_;
  int stalled_ = 0;
  int waits_ = 0;
  int looks_ = 0;
};

}  // namespace quorvel::sim
