#include "app/node/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <variant>

#include "app/node/run_leftovers.h"

namespace quorvel::app::node {
namespace {

// The signal a child is sent when the runner dies: the door takes it as a lost carrier and
// ends through its own carrier-loss path.
constexpr int kRunnerDeathSignal = SIGHUP;

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

sigset_t ChildMask(const ChildCommand& command) {
  sigset_t mask = RunnerSignals::StartMask();
  if (command.hang_up_held) {
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGTERM);
  }
  return mask;
}

// Every signal at its default action. Exec keeps an ignored signal ignored: a door that
// inherited an ignored SIGHUP (a runner under nohup) would never hear the hang-up.
void DefaultDispositions() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // SIGKILL, SIGSTOP and the C library's own signals refuse, and keep theirs.
  for (int number = 1; number < NSIG; ++number) sigaction(number, &action, nullptr);
}

// In the child, between fork and exec: only async-signal-safe calls. The runner's signals
// stay blocked until the mask is set, so a signal raised here waits for it.
[[noreturn]] void BecomeChild(const ChildCommand& command, char* const* argv, char* const* envp,
                              const sigset_t& mask, pid_t runner, int report) {
  DefaultDispositions();
  bool ok = prctl(PR_SET_PDEATHSIG, kRunnerDeathSignal, 0, 0, 0) == 0;
  // The runner may have died before the request: its child then has another parent.
  if (ok && getppid() != runner) raise(kRunnerDeathSignal);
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
  if (!AdoptOrphans()) return StartFailure{errno};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return StartFailure{errno};
  const std::vector<char*> argv = Pointers(command.argv);
  const std::vector<char*> envp = Pointers(command.environment);
  const sigset_t mask = ChildMask(command);
  const pid_t runner = getpid();
  const pid_t child = fork();
  if (child == 0) BecomeChild(command, argv.data(), envp.data(), mask, runner, report[1]);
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

ChildEnd SuperviseChild(pid_t child, const RunnerSignals& signals, std::optional<int> hang_up,
                        BoardSignals board_signals, const std::function<void()>& on_kill,
                        const WatchedInput* also) {
  using Clock = std::chrono::steady_clock;
  ChildEnd end;
  std::optional<Clock::time_point> kill_at;  // a signal came and the child has not been killed
  const auto pass_on = [&](int number) {
    if (board_signals == BoardSignals::PassedOn) kill(child, number);
    if (!end.hang_up) end.hang_up = number;
    if (!kill_at && !end.killed) kill_at = Clock::now() + std::chrono::seconds(kEndAfterSignalSeconds);
  };
  if (hang_up) pass_on(*hang_up);
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child || (reaped < 0 && errno == ECHILD)) {
      end.status = status;
      break;
    }
    int timeout = -1;
    if (kill_at) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*kill_at - Clock::now()).count();
      if (left <= 0) {
        SignalRunDescendants(SIGKILL);
        end.killed = true;
        kill_at.reset();
        if (on_kill) on_kill();
        continue;
      }
      timeout = static_cast<int>(left) + 1;
    }
    if (!signals.Wait(timeout, pass_on, also)) also = nullptr;
  }
  EndRunLeftovers(signals, end.killed, kEndAfterSignalSeconds, [&end](int number) {
    if (!end.hang_up) end.hang_up = number;
  });
  return end;
}

}  // namespace quorvel::app::node
