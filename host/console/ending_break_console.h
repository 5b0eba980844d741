// The key with which the console ends a key wait that no key can end any more, for every
// kind of console. Once the keyboard has hung up, or a hang-up signal (SIGHUP or SIGTERM,
// see hang_up_signals.h) has asked the run to end, no one is there to type, and the key
// waits that run no checkpoints (the invalid-port message's, the fatal report's) would wait
// for ever. One Ctrl-Break, after every key typed before it, ends such a wait as the
// sysop's would: the key wait gives byte 0 for it and the run goes on to its carrier-loss
// path or its end; the fatal report's wait ends on it; a key poll passes over it.
//
// The break is given once: a run asked to end meets at most one such wait before its end,
// and a break given again and again would keep every key poll busy. A console whose input
// is redirected has no keyboard and so no break, and none comes once the console has been
// restored.
#pragma once

#include <memory>
#include <optional>

#include "host/console/console_decorator.h"
#include "host/console/host_console.h"
#include "machine/console.h"

namespace quorvel::host::console {

// A console that passes everything on to the one it wraps and adds the ending break to its
// keys.
class EndingBreakConsole final : public ConsoleDecorator {
 public:
  // Takes `console` over; it must not be null.
  explicit EndingBreakConsole(std::unique_ptr<HostConsole> console) : ConsoleDecorator(std::move(console)) {}

  void Restore() override;
  // The wrapped console's next key; when it has none, the keyboard has ended or a hang-up
  // signal has come, and the break was not given before, the Ctrl-Break; else nothing.
  std::optional<machine::Key> TakeKey() override;

 private:
  bool restored_ = false;
  bool given_ = false;
};

}  // namespace quorvel::host::console
