// The runner's watch over a program of the call while its supervisor (call_supervisor.h)
// runs it: the board's SIGHUP and SIGTERM passed on as the hang-up rules say, the bound
// after them, and the end of everything the program started. All waiting is poll(2) on the
// runner's signalfd, the supervisor's reports and the program's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/node/call_supervisor.h"
#include "app/node/runner_signals.h"

namespace quorvel::app::node {

struct ChildEnd {
  int status = 0;  // waitpid's status
  // The first SIGHUP or SIGTERM that came while it or what it left lived (passed on to it
  // while it lived, where such signals are its), or the one it was started with.
  std::optional<int> hang_up;
  bool killed = false;  // killed kEndAfterSignalSeconds after it
};

// Whether the board's SIGHUP and SIGTERM reach a program. The door and an entry's target
// hear them. The after-call target runs for a caller who has left: the board's signal for
// that call (a board sends it once it sees the line drop, just after the door hung up) is
// not its to hear, and only bounds how long it may go on.
enum class BoardSignals : uint8_t { PassedOn, NotForIt };

// Waits for the program `supervisor` runs, then for whatever it left, to end. `hang_up`
// (one that came before it started) and each SIGHUP or SIGTERM that arrives meanwhile is
// passed on to it, unless `board_signals` says they are not for it; either way, if it has
// not ended kEndAfterSignalSeconds after the first, it and everything it started are
// killed and `on_kill` is told. Once it has ended the supervisor ends the rest; returns
// when nothing of it is left (what the runner adopted from a supervisor that was killed
// included). `messages` is read whenever it can be while anything of the run lives.
ChildEnd SuperviseChild(CallSupervisor& supervisor, const RunnerSignals& signals, std::optional<int> hang_up,
                        BoardSignals board_signals, const std::function<void()>& on_kill, WatchedInput& messages);

}  // namespace quorvel::app::node
