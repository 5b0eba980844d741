#include "host/host_clock.h"

#include <time.h>

namespace quorvel::host {

namespace {
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

machine::Nanos HostClock::Now() const {
  timespec now{};
  // CLOCK_MONOTONIC cannot fail with a valid timespec on Linux.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return machine::Nanos(static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec);
}

}  // namespace quorvel::host
