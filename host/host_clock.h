// The host's monotonic clock (CLOCK_MONOTONIC): never set back, unaffected by changes of
// the wall-clock time.
#pragma once

#include "machine/clock.h"

namespace quorvel::machine {

class HostClock final : public MonotonicClock {
 public:
  Nanos Now() const override;
};

}  // namespace quorvel::machine
