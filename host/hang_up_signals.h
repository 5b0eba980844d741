// The signals with which the host ends a call: SIGHUP (the terminal or board went away)
// and SIGTERM (the board or the system stops the program). Neither kills the program; from
// the first one on, every line reports its carrier as lost, so the door ends through its
// own carrier-loss path at the next watch tick, writes the after-call command and hangs
// up (the gateway ends the call as the caller's hang-up). The program's signal plan
// installs them first.
//
// Both are blocked except while the program sleeps: every sleep is a ppoll(2) with
// HangUpSleepMask(), which lets them through, so one that comes after the program last
// looked at HangUpSignalled() and before it sleeps is delivered as the sleep begins and
// ends it at once, instead of being missed until something else wakes the program.
#pragma once

#include <signal.h>

#include <optional>

namespace quorvel::host {

// Blocks the two signals and installs their handler, which notes them (a wait in ppoll(2)
// returns at once). Idempotent. Children started later inherit the block: a program that
// starts any must give them the mask it wants them to have.
void InstallHangUpSignals();

// The signal mask to sleep with: the one found when the handlers were installed, with
// SIGHUP and SIGTERM let through. Nothing before InstallHangUpSignals (a program that does
// not take them sleeps with its mask as it is).
std::optional<sigset_t> HangUpSleepMask();

// True once SIGHUP or SIGTERM has arrived since the handlers were installed.
bool HangUpSignalled();

// For tests: as if a hang-up signal had arrived, or none yet.
void SetHangUpSignalledForTest(bool signalled);

}  // namespace quorvel::host
