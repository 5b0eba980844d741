// Starting the door and the hand-off target as children of the call's supervisor
// (call_supervisor.h): with default signal dispositions and the mask the runner chooses,
// told of their parent's death, holding the node while they live, on the caller's line.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <variant>
#include <vector>

namespace quorvel::app::node {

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
  // them waits for them instead of killing it. Otherwise (a target) both are let through,
  // whatever the start mask held, so the hang-up the runner passes on reaches it.
  bool hang_up_held = false;
};

// Why a child could not be started.
struct StartFailure {
  int error = 0;  // errno
};

// Starts `command`. The child begins with every signal at its default action, the mask
// `command` asks for, and SIGHUP as its parent-death signal (raised at once when its parent
// ended before it could be asked for). The child's pid, or the errno of the failure (exec
// included: the child reports it through a pipe before it ends).
std::variant<pid_t, StartFailure> StartChild(const ChildCommand& command);

}  // namespace quorvel::app::node
