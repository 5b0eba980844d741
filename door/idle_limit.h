// The choice wait's idle limit: 10 cycles of 30000 polls. A wait that begins with IdlePolls
// at p ends at the limit after 300000 - p polls, as IdlePolls carries over from one wait to
// the next.
#pragma once

#include <cstdint>

#include "door/door_state.h"

namespace quorvel::door {

inline constexpr int16_t kPollsPerCycle = 30000;
inline constexpr int16_t kIdleCyclesLimit = 10;

// The polls of the current wait still to come before the idle limit, the one that reaches
// it included.
inline int32_t PollsToIdleLimit(const DoorState& state) {
  return (kIdleCyclesLimit - state.IdleCycles) * kPollsPerCycle - state.IdlePolls;
}

}  // namespace quorvel::door
