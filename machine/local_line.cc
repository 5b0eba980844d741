/*
 * Reports CTS, DSR and carrier as present, whatever DTR and RTS were set to.
 */
#include "machine/local_line.h"

namespace quorvel::machine {

ModemInputs LocalLine::ReadModemInputs() const {
  ModemInputs in;
  in.clear_to_send = true;
  in.data_set_ready = true;
  in.carrier_detect = true;
  return in;
}

}  // namespace quorvel::machine
