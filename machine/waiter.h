// Sleeping until something may have happened: the only way anything in the program waits.
#pragma once

#include "machine/clock.h"

namespace quorvel::machine {

// The deadline of a wait that only input can end.
inline constexpr Nanos kNoDeadline = Nanos::max();

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Sleeps until input may have arrived on the console or a line, or until the clock
  // reaches `deadline` (a monotonic time), whichever is first. May return early; callers
  // look again and call it again. The host waiter sleeps in poll(2); the simulated one
  // advances its fake clock.
  virtual void SleepUntil(Nanos deadline) = 0;
  // Looks once, without sleeping, whether input has come or a line has changed, and takes
  // in what it finds (the host waiter polls its descriptors with a zero timeout). For the
  // machine between the program's steps; it costs a system call on the host, so callers
  // look only when time has passed since their last look.
  virtual void LookNow() = 0;
};

}  // namespace quorvel::machine
