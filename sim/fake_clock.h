// The clock of a simulated machine: it moves only when a test or a simulated wait
// advances it, so every run under it is exact and takes no real time.
#pragma once

#include "machine/clock.h"

namespace quorvel::sim {

class FakeClock final : public machine::MonotonicClock {
 public:
  machine::Nanos Now() const override { return now_; }
  void Advance(machine::Nanos by) { now_ += by; }
  void AdvanceTo(machine::Nanos when) {
    if (when > now_) now_ = when;
  }

 private:
  machine::Nanos now_{0};
};

}  // namespace quorvel::sim
