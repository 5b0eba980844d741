/*
 * Turns a wait into a jump of the fake clock to the earliest of the deadline and the sources' next
 * events, then tells each source it was looked at. Sources are held as plain pointers, compared by
 * address.
 */
#include "sim/simulated_waiter.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel::sim {

void SimulatedWaiter::AddSource(machine::EventSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
    sources_.push_back(&source);
  }
}

void SimulatedWaiter::RemoveSource(const machine::EventSource& source) {
  std::erase_if(sources_, [&source](const machine::EventSource* known) { return known == &source; });
}

void SimulatedWaiter::LookNow() {
  ++looks_;
  for (machine::EventSource* source : sources_) source->Looked();
}

void SimulatedWaiter::SleepUntil(machine::Nanos deadline) {
  ++waits_;
  const machine::Nanos now = clock_.Now();
  machine::Nanos wake = deadline;
  for (const machine::EventSource* source : sources_) {
    const std::optional<machine::Nanos> next = source->NextEventTime();
    if (next) wake = std::min(wake, *next);
  }
  if (wake == machine::kNoDeadline) {
    throw std::logic_error("simulated wait with no deadline and no event to end it");
  }
  if (wake <= now) {
    // A past deadline counts here as well as a due event; the 10000th such wait in a row throws,
    // and one that moves the clock starts the count again.
    if (++stalled_ >= kStalledWaitLimit) {
      throw std::logic_error("simulated waits keep returning without the clock moving");
    }
  } else {
    stalled_ = 0;
    clock_.AdvanceTo(wake);
  }
  for (machine::EventSource* source : sources_) source->Looked();
}

}  // namespace quorvel::sim
