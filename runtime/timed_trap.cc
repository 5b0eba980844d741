#include "runtime/timed_trap.h"

#include <utility>

#include "runtime/control_flow.h"

namespace quorvel::rt {

TimedTrap::TimedTrap(const machine::MonotonicClock& clock)
    : clock_(clock), origin_(clock.Now()), next_tick_time_(origin_ + machine::TimeOfTick(1)) {}

void TimedTrap::CountElapsedTicks() const {
  const machine::Nanos now = clock_.Now();
  if (now < next_tick_time_) return;
  const uint64_t now_ticks = machine::TicksIn(now - origin_);
  next_tick_time_ = origin_ + machine::TimeOfTick(now_ticks + 1);
  if (now_ticks <= ticks_seen_) return;
  const uint64_t elapsed = now_ticks - ticks_seen_;
  const uint64_t before = ticks_seen_;
  ticks_seen_ = now_ticks;
  // Nothing counts while the trap is not counting, nor before an arming gave an interval.
  if (!counting_ || interval_ == 0) return;
  if (elapsed < countdown_) {
    countdown_ -= static_cast<uint32_t>(elapsed);
    return;
  }
  // The countdown ran out (perhaps several times): it was reloaded at once each time, so
  // what is left of it depends only on the ticks after the first running out.
  const uint64_t first_firing_tick = before + countdown_;
  const uint64_t after_first = elapsed - countdown_;
  countdown_ = interval_ - static_cast<uint32_t>(after_first % interval_);
  fired_ = true;
  if (!event_) untaken_firing_tick_ = first_firing_tick;
  event_ = true;
}

void TimedTrap::Arm(int32_t seconds, Handler handler, Site site) {
  if (seconds < kMinTrapSeconds || seconds > kMaxTrapSeconds) Raise(Err::IllegalFunctionCall, site);
  CountElapsedTicks();
  handler_ = std::move(handler);
  interval_ = TrapIntervalTicks(seconds);
  countdown_ = interval_;
}

void TimedTrap::On() {
  if (on_) return;
  // Ticks before this moment must not count towards the first firing.
  CountElapsedTicks();
  countdown_ = interval_;  // written before counting starts
  counting_ = true;
  on_ = true;
}

void TimedTrap::Off() {
  CountElapsedTicks();
  counting_ = false;
  fired_ = false;
  event_ = false;
  on_ = false;
  pending_ = false;
  queued_ = false;
}

bool TimedTrap::TakeFiring() {
  CountElapsedTicks();
  const bool event = std::exchange(event_, false);
  if (!event) return false;
  // The clock is the one event source: it answers yes when counting with a firing.
  if (!counting_ || !fired_) return false;
  fired_ = false;
  return true;
}

void TimedTrap::Checkpoint(bool handlers_allowed) {
  if (TakeFiring() && (on_ || held_)) {
    const bool was_pending = std::exchange(pending_, true);
    if (!was_pending && !held_ && handler_) queued_ = true;
  }
  if (!queued_ || !handlers_allowed) return;

  queued_ = false;
  pending_ = false;
  held_ = true;
  try {
    handler_();
  } catch (const ContinueAt&) {
    HandlerLeft();
    throw;
  }
  HandlerLeft();
}

void TimedTrap::HandlerLeft() {
  // Held is cleared even when the handler switched the trap off, so that a later On()
  // finds a trap that can run again.
  held_ = false;
  if (on_ && pending_ && handler_) queued_ = true;
}

std::optional<machine::Nanos> TimedTrap::NextFiring() const {
  CountElapsedTicks();
  if (!counting_ || interval_ == 0) return std::nullopt;
  const uint64_t tick = event_ ? untaken_firing_tick_ : ticks_seen_ + countdown_;
  return origin_ + machine::TimeOfTick(tick);
}

}  // namespace quorvel::rt
