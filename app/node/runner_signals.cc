#include "app/node/runner_signals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quorvel::app::node {
namespace {

sigset_t start_mask;

sigset_t RunnerSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGHUP, SIGTERM, SIGCHLD, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&set, number);
  return set;
}

// Runs before every other constructor of the program (101 is the first priority a program
// may take), so only the dynamic loader's own work comes before the block. A blocked signal
// is held even where the board left it ignored, so a runner under nohup still hears the
// hang-up. Should the block fail, the start mask is the one in force all the same.
[[gnu::constructor(101)]] void BlockRunnerSignals() {
  const sigset_t set = RunnerSignalSet();
  if (sigprocmask(SIG_BLOCK, &set, &start_mask) != 0) sigprocmask(SIG_SETMASK, nullptr, &start_mask);
}

}  // namespace

RunnerSignals::RunnerSignals() {
  const sigset_t set = RunnerSignalSet();
  descriptor_ = host::HostDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

const sigset_t& RunnerSignals::StartMask() { return start_mask; }

bool RunnerSignals::Wait(int timeout_ms, const std::function<void(int)>& on_hang_up, const WatchedInput* also) const {
  pollfd waiting[2] = {{descriptor_.Get(), POLLIN, 0}, {also != nullptr ? also->fd : -1, POLLIN, 0}};
  if (poll(waiting, also != nullptr ? 2 : 1, timeout_ms) <= 0) return true;
  bool going_on = true;
  if (also != nullptr && waiting[1].revents != 0) going_on = also->on_ready();
  signalfd_siginfo info{};
  while (read(descriptor_.Get(), &info, sizeof info) == sizeof info) {
    const int number = static_cast<int>(info.ssi_signo);
    if (number == SIGHUP || number == SIGTERM) on_hang_up(number);
  }
  return going_on;
}

std::optional<int> RunnerSignals::TakeHangUp() const {
  std::optional<int> first;
  Wait(0, [&first](int number) {
    if (!first) first = number;
  });
  return first;
}

}  // namespace quorvel::app::node
