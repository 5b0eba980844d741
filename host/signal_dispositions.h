// The two kinds of disposition a program's signal plan sets besides the ending signals
// (ending_signals.h): a handler, or the signal ignored. Each program sets every disposition
// it has in one function called from main (the door's app/door_signals.h, the gateway's
// app/gate/gate_signals.h), in one stated order; the modules own their flags and handlers,
// and the plan installs them with these.
#pragma once

namespace quorvel::host {

// How a call that a handled signal interrupts goes on.
enum class Interrupted : bool {
  Fails,     // with EINTR (a wait that must end at once)
  Restarts,  // SA_RESTART: as if nothing came (ppoll(2) and poll(2) end all the same)
};

// `handler` for `signal_number`, with no other signal held back while it runs. A signal
// whose handler cannot be installed keeps its action.
void CatchSignal(int signal_number, void (*handler)(int), Interrupted interrupted);

// `signal_number` ignored. A signal that cannot be ignored keeps its action.
void IgnoreSignal(int signal_number);

}  // namespace quorvel::host
