// The host's monotonic clock (CLOCK_MONOTONIC): never set back, unaffected by changes of
// the wall-clock time.
#pragma once

#include "machine/clock.h"

namespace quorvel::host {

class HostClock final : public machine::MonotonicClock {
 public:
  machine::Nanos Now() const override;
};

}  // namespace quorvel::host
