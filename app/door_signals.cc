/*
 * Sets the process's signal handling in one straight run of calls to the host helpers.
 */
#include "app/door_signals.h"

#include <signal.h>

#include "host/console/console_signals.h"
#include "host/ending_signals.h"
#include "host/hang_up_signals.h"
#include "host/lines/caller_wait.h"
#include "host/signal_dispositions.h"

namespace quorvel::app {

void EstablishDoorSignals() {
  host::InstallHangUpSignals();
  host::IgnoreSignal(SIGPIPE);
  host::CatchSignal(SIGINT, host::lines::InterruptCallerWait, host::Interrupted::Restarts);
  host::CatchSignal(SIGWINCH, host::console::NoteWindowResize, host::Interrupted::Restarts);
  // Moved up, this would find SIGPIPE and SIGINT still at their default action and take them too.
  host::InstallEndingSignals();
}

}  // namespace quorvel::app
