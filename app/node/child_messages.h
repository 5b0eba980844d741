// What the door and the hand-off target write on their standard error, taken into the
// runner's log: on a board that runs doors on a pseudo-terminal the runner's own standard
// error is the caller's screen, where neither the programs' messages nor the sysop's paths
// belong, and a target's reason for its end (the gateway's "cannot connect", say) is the
// sysop's to read beside the status it explains. Each line is logged marked with the
// program and its process ("door[PID]: ...", "target[PID]: ..."), and the log marks the
// node.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "app/node/node_log.h"
#include "host/host_path.h"

namespace quorvel::app::node {

// Longer lines are logged in pieces of this many bytes.
inline constexpr size_t kChildMessageLimit = 1024;

class ChildMessages {
 public:
  // The messages of the program `label` names ("door", "target"). Valid() is false when
  // the pipe cannot be made (errno tells why).
  explicit ChildMessages(std::string_view label);

  bool Valid() const { return read_end_.Valid() && child_end_.Valid(); }
  // The program's end: its standard error.
  int WriteEnd() const { return child_end_.Get(); }
  int ReadEnd() const { return read_end_.Get(); }

  // The program was started as `child` (or not: 0); the runner's copy of its end is
  // closed, so the pipe ends when the program's run has.
  void Started(pid_t child);

  // Logs each whole line that came; false once the pipe has ended.
  bool Take(const NodeLog& log);
  // Logs what is left, a last line without its line end included; call once nothing of
  // the program's run is left.
  void Finish(const NodeLog& log);

 private:
  void LogLine(const NodeLog& log, std::string_view line) const;

  const std::string label_;
  host::HostDescriptor read_end_;
  host::HostDescriptor child_end_;
  std::string prefix_;
  std::string pending_;  // a line not ended yet
};

}  // namespace quorvel::app::node
