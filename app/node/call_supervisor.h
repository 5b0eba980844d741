// The call's supervisor: a small process between the runner and each program it starts for
// the call (the door, then the target), so that the call ends whole however the runner
// ends, SIGKILL included.
//
//   runner ── supervisor ── the door or the target ── what it starts...
//
// Why a process of its own: whatever the door or a target starts, in a session of its own
// too, must end with the call, and hold neither the caller's line nor the node after it.
// Only an ancestor that is a child subreaper is sure to have each such process as its own
// child once its parent has gone; a runner that is itself that subreaper takes the duty with
// it when it is killed, its orphans then going to init (a program's parent-death signal
// reaches the program alone). The supervisor is that subreaper and outlives the runner:
// told of the runner's end, it ends the call and then itself. It is a fork of the runner
// that execs nothing, so it needs no program of its own, and it is one per program because
// the runner knows the target only once the door has ended (nothing of the call runs in
// between: the runner waits for the door's supervisor to end first).
//
// What it does:
//   - starts the program (child_process.h), reports its pid, then closes every descriptor
//     but its own pipes, its signal descriptor and the node's hold (it holds the node while
//     it lives, so the node stays held while anything of the run does);
//   - passes on the signals the runner orders, and kills everything when ordered (the
//     runner keeps the rules: which signals are the program's, the bound after them);
//   - reports the program's end at once; then sends what the program left SIGTERM and
//     kills what is left kEndAfterSignalSeconds later (at once after a kill), and exits once
//     nothing of the run is left;
//   - told of the runner's end, sends the program SIGHUP (the door ends through its
//     carrier-loss path, within its two seconds) and everything else SIGTERM; what else is
//     left one second later is killed, and the program kRunnerGoneSeconds later, so nothing
//     of the call outlives the runner by more than kRunnerGoneSeconds.
//
// It is told of the runner's end by the end of the runner's order pipe, whose only writer
// is the runner: the kernel closes it however the runner ends, at the moment it ends. That
// is why PR_SET_PDEATHSIG is not used for it: it would need a signal of its own that no
// board sends the runner's process group, and a look at getppid() for a runner that died
// before the request. The supervisor's signal plan: every signal blocked, for a signal to
// the runner's process group (a caller's Ctrl-C, a board's SIGHUP or SIGUSR1) is the
// runner's to act on, and the supervisor must outlive one that ends the runner; SIGCHLD is
// read from its signal descriptor, the rest is never delivered.
#pragma once

#include <sys/types.h>

#include <optional>
#include <variant>

#include "app/node/child_process.h"
#include "host/host_path.h"

namespace quorvel::app::node {

// Seconds a program has to end after a passed-on signal before everything of it is killed,
// and what it left has to end after SIGTERM before it is killed.
inline constexpr int kEndAfterSignalSeconds = 5;
// No process of the call outlives the runner by more than this many seconds: the door's
// own bound for noticing a lost carrier (quorvel(1)).
inline constexpr int kRunnerGoneSeconds = 2;

// The runner's side of one supervisor.
class CallSupervisor {
 public:
  // Starts the supervisor, which starts `command`, having made the runner the subreaper of
  // what it starts (so that the runner adopts what a supervisor that was killed left). The
  // supervisor once the program runs, or the errno it could not be started for (the
  // supervisor's fork, or the program's fork or exec).
  static std::variant<CallSupervisor, StartFailure> Start(const ChildCommand& command);

  // The program's pid.
  pid_t Program() const { return program_; }
  // The descriptor to watch: readable when the supervisor has reported (TakeReports).
  int Reports() const { return reports_.Get(); }

  // Has the program sent `signal_number`, while it lives.
  void PassOn(int signal_number) const;
  // Has everything of the call killed.
  void KillEverything() const;

  // Reads what the supervisor reported; false once it has ended (it exited, or was
  // killed), when it is reaped.
  bool TakeReports();
  // The program's waitpid(2) status once it has ended; the supervisor's own once that has
  // ended without telling the program's end; nothing before.
  std::optional<int> ProgramStatus() const { return program_status_; }

 private:
  CallSupervisor(pid_t supervisor, pid_t program, host::HostDescriptor orders, host::HostDescriptor reports);

  pid_t supervisor_;
  pid_t program_;
  host::HostDescriptor orders_;   // the runner's end: one byte per order
  host::HostDescriptor reports_;  // the runner's end: one Report per event
  std::optional<int> program_status_;
};

}  // namespace quorvel::app::node
