// The runner's signals: SIGHUP and SIGTERM (the board's hang-up, passed on), SIGCHLD (a
// child, or something a child left, ended), SIGINT and SIGQUIT (a caller's key on a
// terminal reaches the children itself; the runner stays) and SIGPIPE (a failed write shows
// as an error). The program's earliest constructor blocks them, before main() and before
// any other constructor runs, so a hang-up that comes while the runner starts waits to be
// read instead of ending it; they stay blocked for the runner's life and are read from one
// descriptor.
#pragma once

#include <signal.h>

#include <functional>
#include <optional>

#include "host/host_path.h"

namespace quorvel::app::node {

// A descriptor watched besides the signals while the runner waits: `on_ready` is called
// when it can be read, and gives false once it has ended (it is not watched again then).
struct WatchedInput {
  int fd = -1;
  std::function<bool()> on_ready;
};

class RunnerSignals {
 public:
  // Makes the descriptor that reads the signals. Valid() is false when it cannot be made
  // (errno tells why); the signals stay blocked either way.
  RunnerSignals();

  bool Valid() const { return descriptor_.Valid(); }

  // The mask the runner was started with, before its own block: what its children start
  // from.
  static const sigset_t& StartMask();

  // Sleeps until a signal comes, `also` (when given) can be read, or `timeout_ms` passes
  // (-1: no limit; 0: no sleep), then reads every signal that came, giving each SIGHUP and
  // SIGTERM to `on_hang_up` in the order they came. The others are dropped: a child's end
  // is learnt from waitpid(2). Gives false when `also` has ended.
  bool Wait(int timeout_ms, const std::function<void(int)>& on_hang_up, const WatchedInput* also = nullptr) const;

  // Reads every signal that came, without sleeping: the first SIGHUP or SIGTERM among
  // them, or nothing.
  std::optional<int> TakeHangUp() const;

 private:
  host::HostDescriptor descriptor_;
};

}  // namespace quorvel::app::node
