#include "app/node/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <variant>

namespace quorvel::app::node {
namespace {

sigset_t RunnerSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGHUP, SIGTERM, SIGCHLD, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&set, number);
  return set;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const ChildCommand& command, char* const* argv, char* const* envp,
                              const sigset_t& mask, int report) {
  bool ok = true;
  if (command.line >= 0) {
    ok = dup2(command.line, STDIN_FILENO) >= 0 && dup2(command.line, STDOUT_FILENO) >= 0;
  }
  if (ok && command.directory >= 0) ok = fchdir(command.directory) == 0;
  if (ok) ok = sigprocmask(SIG_SETMASK, &mask, nullptr) == 0;
  if (ok) execve(command.path.c_str(), argv, envp);
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

RunnerSignals::RunnerSignals() {
  const sigset_t set = RunnerSignalSet();
  if (sigprocmask(SIG_BLOCK, &set, &original_mask_) != 0) return;
  descriptor_ = host::HostDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!descriptor_.Valid()) sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
}

RunnerSignals::~RunnerSignals() {
  if (Valid()) sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
}

std::variant<pid_t, StartFailure> StartChild(const ChildCommand& command, const RunnerSignals& signals) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return StartFailure{errno};
  const std::vector<char*> argv = Pointers(command.argv);
  const std::vector<char*> envp = Pointers(command.environment);
  const pid_t child = fork();
  if (child == 0) BecomeChild(command, argv.data(), envp.data(), signals.OriginalMask(), report[1]);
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

ChildEnd SuperviseChild(pid_t child, const RunnerSignals& signals, const std::function<void()>& on_kill) {
  using Clock = std::chrono::steady_clock;
  ChildEnd end;
  bool kill_pending = false;  // a signal was passed on and the child has not been killed
  Clock::time_point kill_at{};
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child || (reaped < 0 && errno == ECHILD)) {
      end.status = status;
      return end;
    }
    int timeout = -1;
    if (kill_pending) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()).count();
      if (left <= 0) {
        kill(child, SIGKILL);
        end.killed = true;
        kill_pending = false;
        if (on_kill) on_kill();
        continue;
      }
      timeout = static_cast<int>(left) + 1;
    }
    pollfd waiting{signals.Descriptor(), POLLIN, 0};
    if (poll(&waiting, 1, timeout) <= 0) continue;
    signalfd_siginfo info{};
    while (read(signals.Descriptor(), &info, sizeof info) == sizeof info) {
      const int number = static_cast<int>(info.ssi_signo);
      if (number != SIGHUP && number != SIGTERM) continue;
      kill(child, number);
      if (!end.passed_on) {
        end.passed_on = number;
        kill_pending = true;
        kill_at = Clock::now() + std::chrono::seconds(kEndAfterSignalSeconds);
      }
    }
  }
}

}  // namespace quorvel::app::node
