// The clock of a simulated machine: it moves only when a test or a simulated wait
// advances it, so every run under it is exact and takes no real time.
#pragma once

#include "machine/clock.h"

namespace quorvel::machine {

class FakeClock final : public MonotonicClock {
 public:
  Nanos Now() const override { return now_; }
  void Advance(Nanos by) { now_ += by; }
  void AdvanceTo(Nanos when) {
    if (when > now_) now_ = when;
  }

 private:
  Nanos now_{0};
};

}  // namespace quorvel::machine
