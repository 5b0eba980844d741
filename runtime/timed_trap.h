// The timed trap: a handler run at a checkpoint once every interval of timer ticks.
//
// The PC's timer tick is not a signal here: the ticks are counted from the monotonic clock
// each time the trap looks at them (at a checkpoint, or when asked for the next firing),
// from the trap's creation on. The work the PC's tick handler did for each tick (count
// down while counting; when the countdown runs out, reload it at once and set the fired
// and event flags) is applied to every tick that passed since the last look, so several
// firings before a checkpoint merge into one, exactly as the single fired flag merged them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "machine/clock.h"
#include "runtime/error.h"

namespace quorvel::rt {

inline constexpr int32_t kMinTrapSeconds = 1;
inline constexpr int32_t kMaxTrapSeconds = 86400;
inline constexpr uint32_t kTicksPerWholeSecond = 18;
inline constexpr int32_t kSecondsPerExtraTick = 5;

// The interval in ticks for `seconds` (1 to 86400): 18 per second, plus seconds / 5
// rounded to nearest (remainder 0 to 2 down, 3 and 4 up). Two seconds give 36 ticks.
constexpr uint32_t TrapIntervalTicks(int32_t seconds) {
  const uint32_t n = static_cast<uint32_t>(seconds);
  const uint32_t fifth = (n + kSecondsPerExtraTick / 2) / kSecondsPerExtraTick;
  return kTicksPerWholeSecond * n + fifth;
}

static_assert(TrapIntervalTicks(2) == 36);
static_assert(TrapIntervalTicks(kMaxTrapSeconds) == 1'572'480);

class TimedTrap {
 public:
  using Handler = std::function<void()>;

  // Counts ticks from the clock's present time on. Off, no handler, interval 0.
  explicit TimedTrap(const machine::MonotonicClock& clock);

  // Sets the handler and the interval for `seconds`, and the countdown to the full
  // interval; counting starts only with On(). Fails with 5 when seconds is not from 1 to
  // 86400; the trap is then left unchanged.
  void Arm(int32_t seconds, Handler handler, Site site);

  // Switches a trap that is not on on: the countdown restarts at the full interval and
  // counting starts. On a trap that is already on it changes nothing. Before the first
  // Arm there is nothing to count down; counting then begins with the arming.
  void On();

  // Switches the trap off: counting stops, a firing not yet taken is forgotten and the
  // trap leaves the queue. A handler that is running goes on to its end.
  void Off();

  // The checkpoint's part: takes the event flag and, on a firing, marks the trap pending
  // and queues it (or leaves it pending only while its handler runs). Then, when
  // `handlers_allowed` and the trap is queued, runs the handler as a subroutine, at most
  // once. When the handler leaves by returning or by ContinueAt, the trap stops being
  // held and is queued again if a firing came meanwhile; ContinueAt is passed on. Any
  // other exception out of the handler leaves the trap held for good.
  void Checkpoint(bool handlers_allowed);

  // The monotonic time at which the next firing falls due while the trap counts (a time
  // already past when a firing has not yet been taken by a checkpoint); nothing while it
  // does not count.
  std::optional<machine::Nanos> NextFiring() const;

  // The state bits, for the door's checks and for tests.
  bool IsOn() const { return on_; }
  bool IsHeld() const { return held_; }
  bool IsPending() const { return pending_; }
  bool IsQueued() const { return queued_; }
  bool IsCounting() const { return counting_; }
  uint32_t IntervalTicks() const { return interval_; }

 private:
  // Applies the tick handler's work to every tick elapsed since the last look.
  void CountElapsedTicks() const;
  // The event flag exchanged with 0 and the clock source asked: true for a firing.
  bool TakeFiring();
  // The bookkeeping when the handler has left by returning or by ContinueAt.
  void HandlerLeft();

  const machine::MonotonicClock& clock_;
  const machine::Nanos origin_;

  Handler handler_;
  uint32_t interval_ = 0;

  // The three state bits and the queue (one trap: queued or not).
  bool on_ = false;
  bool held_ = false;
  bool pending_ = false;
  bool queued_ = false;

  // What the tick handler writes. Mutable: looking at the clock only catches up with
  // ticks that have already happened; it changes nothing the program can tell apart.
  mutable uint64_t ticks_seen_ = 0;
  // When the tick after ticks_seen_ falls: a look before it finds no tick to count with
  // one comparison, without working out the ticks from the time.
  mutable machine::Nanos next_tick_time_;
  mutable uint32_t countdown_ = 0;
  bool counting_ = false;
  mutable bool fired_ = false;
  mutable bool event_ = false;
  mutable uint64_t untaken_firing_tick_ = 0;  // tick of the firing that set event_
};

}  // namespace quorvel::rt
