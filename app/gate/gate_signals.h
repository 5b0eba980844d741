// The gateway's signal plan: every signal disposition quorvel-gate has is set here, by one
// call from main before the caller's line is taken, in this order:
//
//   1. SIGHUP and SIGTERM, the hang-up (host/hang_up_signals.h): blocked but while the
//      gateway sleeps, and noted; the call ends as the caller's hang-up (status 1).
//   2. SIGWINCH, the caller's window changed (window_change.h): blocked but while the
//      gateway sleeps, and noted; the new size is told to the other board.
//   3. SIGPIPE ignored: a caller or board gone away shows as a failed write.
//   4. SIGINT ignored: it ends no call, as it ends neither the door nor the runner. A
//      caller's Ctrl-C is a byte for the other board; a SIGINT to the runner's process group
//      is no hang-up.
//   5. Every other signal whose default action ends the process (host/ending_signals.h):
//      the caller's terminal given back, then that default action. Last, since it takes
//      only the signals still at their default action (one that whoever started the
//      gateway left ignored stays ignored).
//
// The stop and continue signals and those whose default action is to be ignored keep it.
// The gateway starts no program, so nothing inherits these.
#pragma once

namespace quorvel::app::gate {

void EstablishGateSignals();

}  // namespace quorvel::app::gate
