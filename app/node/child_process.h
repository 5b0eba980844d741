// Running the door and the hand-off target as children: started with the signal mask the
// runner was given, and supervised while the runner passes the board's SIGHUP and SIGTERM
// on. All waiting is poll(2) on a signalfd that also reports the child's end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/host_path.h"

namespace quorvel::app::node {

// Seconds a child has to end after a passed-on signal before it is killed.
inline constexpr int kEndAfterSignalSeconds = 5;

// The runner's signals: SIGHUP and SIGTERM (passed on), SIGCHLD (a child ended), SIGINT
// and SIGQUIT (a caller's key on a terminal reaches the children itself; the runner stays)
// and SIGPIPE (a failed write shows as an error). Blocked and read from one descriptor.
class RunnerSignals {
 public:
  // Blocks the signals. Nothing is blocked and Valid() is false when the descriptor
  // cannot be made.
  RunnerSignals();
  ~RunnerSignals();
  RunnerSignals(const RunnerSignals&) = delete;
  RunnerSignals& operator=(const RunnerSignals&) = delete;

  bool Valid() const { return descriptor_.Valid(); }
  int Descriptor() const { return descriptor_.Get(); }
  // The mask the runner was started with, for its children.
  const sigset_t& OriginalMask() const { return original_mask_; }

 private:
  host::HostDescriptor descriptor_;
  sigset_t original_mask_{};
};

struct ChildCommand {
  std::string path;
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> environment;
  int directory = -1;   // the working directory, open
  int line = -1;        // made the child's standard input and output; -1: inherited
};

// Why a child could not be started.
struct StartFailure {
  int error = 0;  // errno
};

// Starts `command`. The child's pid, or the errno of the failure (exec included: the
// child reports it through a pipe before it ends).
std::variant<pid_t, StartFailure> StartChild(const ChildCommand& command, const RunnerSignals& signals);

struct ChildEnd {
  int status = 0;                  // waitpid's status
  std::optional<int> passed_on;    // the first signal passed on to it
  bool killed = false;             // killed kEndAfterSignalSeconds after it
};

// Waits for `child` to end. A SIGHUP or SIGTERM that arrives meanwhile (or is pending) is
// passed on to it; if it has not ended kEndAfterSignalSeconds after the first, it is
// killed and `on_kill` is told.
ChildEnd SuperviseChild(pid_t child, const RunnerSignals& signals, const std::function<void()>& on_kill);

}  // namespace quorvel::app::node
