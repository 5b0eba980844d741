#include "sim/simulated_waiter.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel::machine {

void SimulatedWaiter::AddSource(EventSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
    sources_.push_back(&source);
  }
}

void SimulatedWaiter::RemoveSource(const EventSource& source) {
  std::erase_if(sources_, [&source](const EventSource* known) { return known == &source; });
}

void SimulatedWaiter::LookNow() {
  ++looks_;
  for (EventSource* source : sources_) source->Looked();
}

void SimulatedWaiter::SleepUntil(Nanos deadline) {
  ++waits_;
  const Nanos now = clock_.Now();
  Nanos wake = deadline;
  for (const EventSource* source : sources_) {
    const std::optional<Nanos> next = source->NextEventTime();
    if (next) wake = std::min(wake, *next);
  }
  if (wake == kNoDeadline) {
    throw std::logic_error("simulated wait with no deadline and no event to end it");
  }
  if (wake <= now) {
    if (++stalled_ >= kStalledWaitLimit) {
      throw std::logic_error("simulated waits keep returning without the clock moving");
    }
  } else {
    stalled_ = 0;
    clock_.AdvanceTo(wake);
  }
  for (EventSource* source : sources_) source->Looked();
}

}  // namespace quorvel::machine
