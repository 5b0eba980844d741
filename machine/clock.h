// The machine's monotonic clock and the PC timer tick derived from it.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel::machine {

using Nanos = std::chrono::nanoseconds;

// A monotonic time source. The host clock reads CLOCK_MONOTONIC; simulated machines use sim/fake_clock.h.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual Nanos Now() const = 0;
};

// The PC timer: 1193182 Hz divided by 65536, about 18.2065 ticks per second.
inline constexpr int64_t kTimerInputHz = 1193182;
inline constexpr int64_t kTimerDivisor = 65536;

// Whole ticks elapsed in `elapsed` (rounded down).
constexpr uint64_t TicksIn(Nanos elapsed) {
  if (elapsed.count() <= 0) return 0;
  const __int128 n = static_cast<__int128>(elapsed.count()) * kTimerInputHz;
  return static_cast<uint64_t>(n / (static_cast<__int128>(kTimerDivisor) * 1'000'000'000));
}

// The earliest elapsed time at which `ticks` whole ticks have passed.
constexpr Nanos TimeOfTick(uint64_t ticks) {
  const __int128 d = static_cast<__int128>(ticks) * kTimerDivisor * 1'000'000'000;
  return Nanos(static_cast<int64_t>((d + kTimerInputHz - 1) / kTimerInputHz));
}

static_assert(TicksIn(TimeOfTick(36)) == 36);
static_assert(TicksIn(TimeOfTick(36) - Nanos(1)) == 35);

}  // namespace quorvel::machine
