#include "host/lines/hang_up_carrier.h"

#include "host/hang_up_signals.h"

namespace quorvel::machine {

ModemInputs HangUpCarrier::ReadModemInputs() const {
  ModemInputs in = line_->ReadModemInputs();
  if (HangUpSignalled()) in.carrier_detect = false;
  return in;
}

}  // namespace quorvel::machine
