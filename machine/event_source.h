// Something outside the program that makes input available at known times: the scripted
// console, a simulated line, the host console's key decoder. A waiter asks each source it
// knows when to wake next.
#pragma once

#include <optional>

#include "machine/clock.h"

namespace quorvel::machine {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The monotonic time at which something new becomes available (or a pending decision
  // falls due); nothing when no such time is known. A time at or before now means the
  // event is already due and a wait should return at once.
  virtual std::optional<Nanos> NextEventTime() const = 0;
  // A simulated waiter has just woken or looked: a source whose changes are learned only
  // by looking (as a host line learns of a hang-up only when its descriptor is polled)
  // takes in those that have come by now. Host sources learn through their descriptors.
  virtual void Looked() {}
};

}  // namespace quorvel::machine
