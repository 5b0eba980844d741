#include "app/node/runner_signals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace quorvel::app::node {
namespace {

// What the runner does with a signal it reads (every other one is left at its default).
enum class Reading : uint8_t {
  HangUp,   // given to the caller of Wait
  Dropped,  // read so that it wakes the runner, or only so that it never ends it
};

struct SignalPlanEntry {
  int number;
  Reading reading;
};

// The signals the runner reads, as runner_signals.h states the plan.
constexpr std::array<SignalPlanEntry, 6> kSignalPlan = {{
    {SIGHUP, Reading::HangUp},
    {SIGTERM, Reading::HangUp},
    {SIGCHLD, Reading::Dropped},
    {SIGINT, Reading::Dropped},
    {SIGQUIT, Reading::Dropped},
    {SIGPIPE, Reading::Dropped},
}};

sigset_t start_mask;

sigset_t ReadSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const SignalPlanEntry& entry : kSignalPlan) sigaddset(&set, entry.number);
  return set;
}

bool IsHangUp(int number) {
  for (const SignalPlanEntry& entry : kSignalPlan) {
    if (entry.number == number) return entry.reading == Reading::HangUp;
  }
  return false;
}

// Step 1 of the plan. Runs before every other constructor of the program (101 is the
// first priority a program may take), so only the dynamic loader's own work comes before
// the block. Should the block fail, the start mask is the one in force all the same.
[[gnu::constructor(101)]] void BlockReadSignals() {
  const sigset_t set = ReadSignalSet();
  if (sigprocmask(SIG_BLOCK, &set, &start_mask) != 0) sigprocmask(SIG_SETMASK, nullptr, &start_mask);
}

}  // namespace

void SetDefaultDispositions() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // SIGKILL, SIGSTOP and the C library's own signals refuse, and keep theirs.
  for (int number = 1; number < NSIG; ++number) sigaction(number, &action, nullptr);
}

void EstablishRunnerSignals() { SetDefaultDispositions(); }

RunnerSignals::RunnerSignals() {
  const sigset_t set = ReadSignalSet();
  descriptor_ = host::HostDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

const sigset_t& RunnerSignals::StartMask() { return start_mask; }

void RunnerSignals::Wait(int timeout_ms, const std::function<void(int)>& on_hang_up,
                         std::span<WatchedInput* const> also) const {
  std::vector<pollfd> waiting{{descriptor_.Get(), POLLIN, 0}};
  for (const WatchedInput* input : also) waiting.push_back({input->ended ? -1 : input->fd, POLLIN, 0});
  if (poll(waiting.data(), waiting.size(), timeout_ms) <= 0) return;
  for (size_t i = 0; i < also.size(); ++i) {
    if (waiting[i + 1].revents != 0 && !also[i]->ended) also[i]->ended = !also[i]->on_ready();
  }
  signalfd_siginfo info{};
  while (read(descriptor_.Get(), &info, sizeof info) == sizeof info) {
    const int number = static_cast<int>(info.ssi_signo);
    if (IsHangUp(number)) on_hang_up(number);
  }
}

std::optional<int> RunnerSignals::TakeHangUp() const {
  std::optional<int> first;
  Wait(0, [&first](int number) {
    if (!first) first = number;
  });
  return first;
}

}  // namespace quorvel::app::node
