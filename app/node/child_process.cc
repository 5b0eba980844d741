#include "app/node/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "app/node/runner_signals.h"

namespace quorvel::app::node {
namespace {

// The signal a child is sent when its parent dies: the door takes it as a lost carrier and
// ends through its own carrier-loss path.
constexpr int kParentDeathSignal = SIGHUP;

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The runner's start mask, with SIGHUP and SIGTERM blocked for the door (which lets them
// through once its handlers are in) and let through for a target, which hears the hang-up
// the runner passes on even when the board started the runner with them blocked.
sigset_t ChildMask(const ChildCommand& command) {
  sigset_t mask = RunnerSignals::StartMask();
  for (const int hang_up : {SIGHUP, SIGTERM}) {
    if (command.hang_up_held) {
      sigaddset(&mask, hang_up);
    } else {
      sigdelset(&mask, hang_up);
    }
  }
  return mask;
}

// In the child, between fork and exec: only async-signal-safe calls. The parent's signals
// stay blocked until the mask is set, so a signal raised here waits for it. Every signal is
// set to its default action first: exec keeps an ignored signal ignored, and a door that
// inherited an ignored SIGHUP (a runner under nohup) would never hear the hang-up.
[[noreturn]] void BecomeChild(const ChildCommand& command, char* const* argv, char* const* envp,
                              const sigset_t& mask, pid_t parent, int report) {
  SetDefaultDispositions();
  bool ok = prctl(PR_SET_PDEATHSIG, kParentDeathSignal, 0, 0, 0) == 0;
  // The parent may have died before the request: its child then has another one.
  if (ok && getppid() != parent) raise(kParentDeathSignal);
  if (ok && command.line >= 0) {
    ok = dup2(command.line, STDIN_FILENO) >= 0 && dup2(command.line, STDOUT_FILENO) >= 0;
  }
  if (ok && command.error_output >= 0) ok = dup2(command.error_output, STDERR_FILENO) >= 0;
  if (ok && command.directory >= 0) ok = fchdir(command.directory) == 0;
  if (ok && command.passed_on >= 0) ok = fcntl(command.passed_on, F_SETFD, 0) == 0;
  if (ok && command.node_lock >= 0) ok = fcntl(command.node_lock, F_SETFD, 0) == 0;
  if (ok) ok = sigprocmask(SIG_SETMASK, &mask, nullptr) == 0;
  if (ok) execve(command.path.c_str(), argv, envp);
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::variant<pid_t, StartFailure> StartChild(const ChildCommand& command) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return StartFailure{errno};
  const std::vector<char*> argv = Pointers(command.argv);
  const std::vector<char*> envp = Pointers(command.environment);
  const sigset_t mask = ChildMask(command);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) BecomeChild(command, argv.data(), envp.data(), mask, parent, report[1]);
  const int fork_error = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return StartFailure{fork_error};
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof exec_error) {
    waitpid(child, nullptr, 0);
    return StartFailure{exec_error};
  }
  return child;
}

}  // namespace quorvel::app::node
