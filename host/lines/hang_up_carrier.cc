#include "host/lines/hang_up_carrier.h"

#include "host/hang_up_signals.h"

namespace quorvel::host::lines {

machine::ModemInputs HangUpCarrier::ReadModemInputs() const {
  machine::ModemInputs in = line_->ReadModemInputs();
  if (HangUpSignalled()) in.carrier_detect = false;
  return in;
}

}  // namespace quorvel::host::lines
