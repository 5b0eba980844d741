/*
 * Setting given_ makes later calls return nothing, even while the hang-up condition still holds.
 */
#include "host/console/ending_break.h"

#include "host/hang_up_signals.h"

namespace quorvel::host::console {

std::optional<machine::Key> EndingBreak::Take(bool keyboard_ended) {
  if (given_ || !(keyboard_ended || HangUpSignalled())) return std::nullopt;
  given_ = true;
  return machine::Key::OfCtrlBreak();
}

}  // namespace quorvel::host::console
