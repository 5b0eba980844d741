// The door's standard error, taken into the runner's log: on a board that runs doors on a
// pseudo-terminal the runner's own standard error is the caller's screen, where neither
// the door's messages nor the sysop's paths belong. Each line is logged marked with the
// door's process ("door[PID]: ..."), and the log marks the node.
#pragma once

#include <sys/types.h>

#include <string>

#include "app/node/node_log.h"
#include "host/host_path.h"

namespace quorvel::app::node {

// Longer lines are logged in pieces of this many bytes.
inline constexpr size_t kDoorMessageLimit = 1024;

class DoorMessages {
 public:
  // Valid() is false when the pipe cannot be made (errno tells why).
  DoorMessages();

  bool Valid() const { return read_end_.Valid() && door_end_.Valid(); }
  // The door's end: its standard error.
  int DoorEnd() const { return door_end_.Get(); }
  int ReadEnd() const { return read_end_.Get(); }

  // The door was started as `door` (or not: 0); the runner's copy of its end is closed,
  // so the pipe ends when the door's run has.
  void Started(pid_t door);

  // Logs each whole line that came; false once the pipe has ended.
  bool Take(const NodeLog& log);
  // Logs what is left, a last line without its line end included; call once nothing of
  // the door's run is left.
  void Finish(const NodeLog& log);

 private:
  void LogLine(const NodeLog& log, std::string_view line) const;

  host::HostDescriptor read_end_;
  host::HostDescriptor door_end_;
  std::string prefix_ = "door: ";
  std::string pending_;  // a line not ended yet
};

}  // namespace quorvel::app::node
