/*
 * Installs the process's signal handling step by step; the ending signals come last, so those set
 * or ignored before them are left alone.
 */
#include "app/gate/gate_signals.h"

#include <signal.h>

#include "app/gate/window_change.h"
#include "host/ending_signals.h"
#include "host/hang_up_signals.h"
#include "host/signal_dispositions.h"

namespace quorvel::app::gate {

void EstablishGateSignals() {
  host::InstallHangUpSignals();
  InstallWindowChangeSignal();
  host::IgnoreSignal(SIGPIPE);
  host::IgnoreSignal(SIGINT);
  host::InstallEndingSignals();
}

}  // namespace quorvel::app::gate
