#include "host/lines/hang_up_carrier.h"

#include "host/hang_up_signals.h"

namespace quorvel::host::lines {

// The signal is looked at first, so the usual case hands the bound line's answer on as
// it is (a tail call, on every idle point).
machine::ModemInputs HangUpCarrier::ReadModemInputs() const {
  if (!HangUpSignalled()) return line_->ReadModemInputs();
  machine::ModemInputs in = line_->ReadModemInputs();
  in.carrier_detect = false;
  return in;
}

}  // namespace quorvel::host::lines
