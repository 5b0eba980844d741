// SIGWINCH, the caller's terminal changing its size: noted by a flag and, like the hang-up
// signals, let through only while the gateway sleeps, so a change that comes between the
// last look at the flag and the sleep ends the sleep at once.
#pragma once

#include <signal.h>

namespace quorvel::app::gate {

// Blocks SIGWINCH and installs its handler: a step of the gateway's signal plan
// (gate_signals.h), after the hang-up signals, whose sleep mask is this one's with SIGWINCH
// let through as well.
void InstallWindowChangeSignal();

// The signal mask to sleep with: the hang-up signals' sleep mask (or the mask as it is,
// without them), SIGWINCH let through.
sigset_t WindowChangeSleepMask();

// True once if the window changed since the last call.
bool TakeWindowChange();

}  // namespace quorvel::app::gate
