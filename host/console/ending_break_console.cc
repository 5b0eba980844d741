#include "host/console/ending_break_console.h"

#include "host/hang_up_signals.h"

namespace quorvel::host::console {

void EndingBreakConsole::Restore() {
  restored_ = true;
  console_->Restore();
}

std::optional<machine::Key> EndingBreakConsole::TakeKey() {
  const std::optional<machine::Key> key = console_->TakeKey();
  if (key || given_ || restored_ || console_->InputRedirected()) return key;
  if (!console_->KeyboardEnded() && !HangUpSignalled()) return std::nullopt;
  given_ = true;
  return machine::Key::OfCtrlBreak();
}

}  // namespace quorvel::host::console
