// The signals with which the host ends a call: SIGHUP (the terminal or board went away)
// and SIGTERM (the board or the system stops the door). Neither kills the program; from
// the first one on, every line reports its carrier as lost, so the door ends through its
// own carrier-loss path at the next watch tick, writes the after-call command and hangs
// up. SIGPIPE is ignored: a caller who went away shows as a failed write instead.
#pragma once

namespace quorvel::host {

// Installs the handlers (without SA_RESTART, so a wait in poll(2) returns at once).
// Idempotent. Nothing is changed when the handlers cannot be installed.
void InstallHangUpSignals();

// True once SIGHUP or SIGTERM has arrived since the handlers were installed.
bool HangUpSignalled();

// For tests: as if a hang-up signal had arrived, or none yet.
void SetHangUpSignalledForTest(bool signalled);

}  // namespace quorvel::host
