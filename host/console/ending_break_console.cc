/*
 * TakeKey asks the wrapped console first and adds the break only when no key comes; Restore rules
 * the break out from then on.
 */
#include "host/console/ending_break_console.h"

#include "host/hang_up_signals.h"

namespace quorvel::host::console {

void EndingBreakConsole::Restore() {
  restored_ = true;
  Wrapped().Restore();
}

std::optional<machine::Key> EndingBreakConsole::TakeKey() {
  const std::optional<machine::Key> key = Wrapped().TakeKey();
  // A typed key returns here without using up the break.
  if (key || given_ || restored_ || Wrapped().InputRedirected()) return key;
  if (!Wrapped().KeyboardEnded() && !HangUpSignalled()) return std::nullopt;
  given_ = true;
  return machine::Key::OfCtrlBreak();
}

}  // namespace quorvel::host::console
