// The runner's signal plan: what each signal does to the runner, stated once (kSignalPlan
// in runner_signals.cc holds the same), and the order it is set up in.
//
//   SIGHUP, SIGTERM   the board's hang-up: read, and passed on to the door and an entry's
//                     target (quorvel-node(1) says when)
//   SIGCHLD           read: it wakes the runner while it waits for what it adopted
//   SIGINT, SIGQUIT   read and dropped: a caller's key on a terminal reaches the programs
//                     of the call itself, and the runner stays
//   SIGPIPE           read and dropped: a write to a line that has ended fails with EPIPE
//   SIGKILL, SIGSTOP  cannot be taken
//   every other one   its default action. Those whose default ends a process end the
//                     runner (SIGKILL too): the board sees the signal as the runner's end,
//                     and the call's supervisor (call_supervisor.h) ends the call whole.
//                     The runner changes no terminal settings, so it has nothing to give
//                     back first. Those whose default is to be ignored or to stop do that.
//
// The order:
//   1. Before main() and before any other constructor: the signals that are read are
//      blocked, so one that comes while the runner starts (a hang-up in its first moments)
//      waits to be read instead of ending it. A blocked signal is held even where the board
//      left it ignored, so a runner under nohup still hears the hang-up.
//   2. First thing in main(): EstablishRunnerSignals() sets every signal to its default
//      action, whatever the board left ignored (an ignored SIGCHLD would have the system
//      reap the runner's children unasked, and no SIGCHLD come).
//   3. RunnerSignals, made once the call is known, reads the blocked ones from a signalfd;
//      they stay blocked for the runner's life.
// The programs of the call start with every signal at its default action and the mask the
// runner was started with (child_process.h); the supervisor blocks every signal.
#pragma once

#include <signal.h>

#include <functional>
#include <optional>
#include <span>

#include "host/host_path.h"

namespace quorvel::app::node {

// Sets every signal the runner may set to its default action (step 2 above). Only
// sigaction(2): also used between fork and exec.
void SetDefaultDispositions();

// The plan's step 2, called first thing in main().
void EstablishRunnerSignals();

// A descriptor watched besides the signals while the runner waits: `on_ready` is called
// when it can be read, and gives false once it has ended; it is not watched again then.
struct WatchedInput {
  int fd = -1;
  std::function<bool()> on_ready;
  bool ended = false;
};

class RunnerSignals {
 public:
  // Makes the descriptor that reads the signals. Valid() is false when it cannot be made
  // (errno tells why); the signals stay blocked either way.
  RunnerSignals();

  bool Valid() const { return descriptor_.Valid(); }
  int Descriptor() const { return descriptor_.Get(); }

  // The mask the runner was started with, before its own block: what the programs of the
  // call start from.
  static const sigset_t& StartMask();

  // Sleeps until a signal comes, one of `also` that has not ended can be read, or
  // `timeout_ms` passes (-1: no limit; 0: no sleep), then reads every signal that came,
  // giving each hang-up (SIGHUP, SIGTERM) to `on_hang_up` in the order they came. The
  // others are dropped: a child's end is learnt from waitpid(2).
  void Wait(int timeout_ms, const std::function<void(int)>& on_hang_up,
            std::span<WatchedInput* const> also = {}) const;

  // Reads every signal that came, without sleeping: the first hang-up among them, or
  // nothing.
  std::optional<int> TakeHangUp() const;

 private:
  host::HostDescriptor descriptor_;
};

}  // namespace quorvel::app::node
