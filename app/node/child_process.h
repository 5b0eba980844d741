// Running the door and the hand-off target as children: started with default signal
// dispositions and the mask the runner chooses, told of the runner's death, holding the
// node while they live, and supervised while the runner passes the board's SIGHUP and
// SIGTERM on, until nothing they started is left. All waiting is poll(2) on the runner's
// signalfd, which also reports a child's end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/node/runner_signals.h"

namespace quorvel::app::node {

// Seconds a child has to end after a passed-on signal before it is killed, and what it
// left has to end after SIGTERM before it is killed.
inline constexpr int kEndAfterSignalSeconds = 5;

struct ChildCommand {
  std::string path;
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> environment;
  int directory = -1;   // the working directory, open
  int line = -1;        // made the child's standard input and output; -1: inherited
  int error_output = -1;  // made the child's standard error; -1: inherited
  // Left open across exec under its own number (the door's event pipe); -1: none.
  int passed_on = -1;
  // The held node directory: left open across exec, so the node stays held while the
  // child, or anything it starts that keeps the descriptor, lives (the runner's death
  // included). -1: none.
  int node_lock = -1;
  // Started with SIGHUP and SIGTERM blocked besides the runner's start mask: the door's
  // way, which lets them through once its handlers are in, so a hang-up that comes before
  // them waits for them instead of killing it.
  bool hang_up_held = false;
};

// Why a child could not be started.
struct StartFailure {
  int error = 0;  // errno
};

// Starts `command`, having made the runner the subreaper of what it starts. The child
// begins with every signal at its default action, the mask `command` asks for, and SIGHUP
// as its parent-death signal (raised at once when the runner ended before it could be
// asked for). The child's pid, or the errno of the failure (exec included: the child
// reports it through a pipe before it ends).
std::variant<pid_t, StartFailure> StartChild(const ChildCommand& command);

struct ChildEnd {
  int status = 0;  // waitpid's status
  // The first SIGHUP or SIGTERM that came while it or what it left lived (passed on to it
  // while it lived, where such signals are its), or the one it was started with.
  std::optional<int> hang_up;
  bool killed = false;  // killed kEndAfterSignalSeconds after it
};

// Whether the board's SIGHUP and SIGTERM reach a child. The door and an entry's target
// hear them. The after-call target runs for a caller who has left: the board's signal for
// that call (a board sends it once it sees the line drop, just after the door hung up) is
// not its to hear, and only bounds how long it may go on.
enum class BoardSignals : uint8_t { PassedOn, NotForIt };

// Waits for `child`, then for whatever it left, to end. `hang_up` (one that came before it
// started) and each SIGHUP or SIGTERM that arrives meanwhile is passed on to it, unless
// `board_signals` says they are not for it; either way, if it has not ended
// kEndAfterSignalSeconds after the first, it and everything it started are killed and
// `on_kill` is told. Once it has ended, the rest is ended by EndRunLeftovers (at once
// after a kill); returns when nothing of it is left. `also`, when given, is read whenever
// it can be while the child lives.
ChildEnd SuperviseChild(pid_t child, const RunnerSignals& signals, std::optional<int> hang_up,
                        BoardSignals board_signals, const std::function<void()>& on_kill,
                        const WatchedInput* also = nullptr);

}  // namespace quorvel::app::node
