// The two ways the door's flow leaves a step other than finishing it or failing: going on
// at a named step, and the end of the program. Both are exceptions so that unwinding
// abandons the rest of the step (and every call it had open) while what was done stays
// done. Neither derives from std::exception: no handler of ordinary failures may catch
// them on their way to the door's control loop or to main().
#pragma once

namespace quorvel::rt {

// A place the flow can continue at. The door maps its own enum of steps onto it.
using StepId = int;

// Thrown to abandon the running step and continue at `step`; caught by the control loop.
struct ContinueAt {
  StepId step;
};

// Thrown once the end of the program is complete (files closed, end hooks run); caught
// only by main(), which exits with `status`, and by tests.
struct ProgramEnd {
  int status;
};

// Leaves the trap handler and abandons the interrupted step; the flow continues at
// `step`. (A handler leaves back to the interrupted step by simply returning.)
[[noreturn]] inline void TrapReturnTo(StepId step) { throw ContinueAt{step}; }

}  // namespace quorvel::rt
