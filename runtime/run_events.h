// What the control mechanics tell an observer of the run (a run log, say): every error
// they take, and where it goes. The default observer does nothing, so a run without one
// costs a virtual call per error and nothing per checkpoint.
#pragma once

#include <optional>

#include "runtime/control_flow.h"
#include "runtime/error.h"

namespace quorvel::rt {

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // An error that abandoned a step was taken: `route` is the step its route continues at,
  // nothing when the error ends in the fatal report. Called before either happens.
  virtual void ErrorTaken(const RuntimeError& /*error*/, std::optional<StepId> /*route*/) {}
  // A failure of the program's machinery is about to end in the fatal report.
  virtual void InternalFailureTaken(const InternalFailure& /*failure*/) {}
};

// The observer that does nothing; the one every Control starts with.
inline RunEvents& NoRunEvents() {
  static RunEvents none;
  return none;
}

}  // namespace quorvel::rt
