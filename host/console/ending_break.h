// The key with which the console ends a key wait that no key can end any more. Once the
// keyboard has hung up, or a hang-up signal (SIGHUP or SIGTERM, see hang_up_signals.h)
// has asked the run to end, no one is there to type, and the key waits that run no
// checkpoints (the invalid-port message's, the fatal report's) would wait for ever. One
// Ctrl-Break, after every key typed before it, ends such a wait as the sysop's would: the
// key wait gives byte 0 for it and the run goes on to its carrier-loss path or its end;
// the fatal report's wait ends on it; a key poll passes over it.
//
// The break is given once: a run asked to end meets at most one such wait before its end,
// and a break given again and again would keep every key poll busy.
#pragma once

#include <optional>

#include "machine/console.h"

namespace quorvel::host::console {

class EndingBreak {
 public:
  // The Ctrl-Break, when the keyboard has ended or a hang-up signal has come and it was
  // not given before; else nothing. For the console to give when no typed key waits.
  std::optional<machine::Key> Take(bool keyboard_ended);

 private:
  bool given_ = false;
};

}  // namespace quorvel::host::console
