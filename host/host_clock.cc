#include "host/host_clock.h"

#include <time.h>

namespace quorvel::machine {

namespace {
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

Nanos HostClock::Now() const {
  timespec now{};
  // CLOCK_MONOTONIC cannot fail with a valid timespec on Linux.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanos(static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec);
}

}  // namespace quorvel::machine
