#include "host/poll_waiter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "host/hang_up_signals.h"
#include "host/host_clock.h"
#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Pipe;
using host_test::WriteString;

class DueNow final : public machine::EventSource {
 public:
  explicit DueNow(const machine::MonotonicClock& clock) : clock_(clock) {}
  std::optional<machine::Nanos> NextEventTime() const override { return clock_.Now(); }

 private:
  const machine::MonotonicClock& clock_;
};

struct PollWaiterTest : ::testing::Test {
  HostClock clock;
  PollWaiter waiter{clock};
  Pipe pipe;
  std::vector<short> seen;

  void WatchReadEnd(bool drop_on_hangup) {
    const int fd = pipe.read_end->get();
    waiter.Watch(fd, POLLIN, [this, fd, drop_on_hangup](short revents) {
      seen.push_back(revents);
      if (drop_on_hangup && (revents & POLLHUP)) waiter.Unwatch(fd);
    });
  }
};

TEST_F(PollWaiterTest, ReadyDescriptorEndsTheWaitAndReportsItself) {
  WatchReadEnd(false);
  WriteString(pipe.write_end->get(), "x");
  waiter.SleepUntil(machine::kNoDeadline);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & POLLIN);
}

TEST_F(PollWaiterTest, PastDeadlineReturnsWithNothingReady) {
  WatchReadEnd(false);
  waiter.SleepUntil(clock.Now());
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(waiter.IsWatching(pipe.read_end->get()));
}

TEST_F(PollWaiterTest, EventSourceEndsAWaitWithoutDeadline) {
  WatchReadEnd(false);
  DueNow due(clock);
  waiter.AddSource(due);
  waiter.SleepUntil(machine::kNoDeadline);
  EXPECT_TRUE(seen.empty());
  waiter.RemoveSource(due);
}

TEST_F(PollWaiterTest, OwnerDropsAHungUpDescriptorFromItsCallback) {
  WatchReadEnd(true);
  pipe.write_end->Close();
  waiter.SleepUntil(machine::kNoDeadline);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & POLLHUP);
  EXPECT_FALSE(waiter.IsWatching(pipe.read_end->get()));
}

TEST_F(PollWaiterTest, InvalidDescriptorIsDropped) {
  WatchReadEnd(false);
  const int fd = pipe.read_end->get();
  pipe.read_end->Close();
  waiter.SleepUntil(machine::kNoDeadline);
  EXPECT_FALSE(waiter.IsWatching(fd));
  EXPECT_TRUE(seen.empty());
}

// A hang-up signal that comes after the program last looked at the flag and before it
// sleeps: blocked until the sleep lets it through, it ends the sleep as the sleep begins,
// instead of waiting for whatever else would wake it. In a child process, since the
// handlers and the block stay with a process for good.
TEST(PollWaiterSleepMask, HangUpSignalJustBeforeASleepEndsItAtOnce) {
  enum Outcome { kWokeAtOnce = 0, kMaskWrong, kTakenOutsideTheSleep, kSleptOn };
  // Only a missing mask would make the sleep last this long.
  constexpr machine::Nanos kLongSleep = std::chrono::seconds(20);
  for (const int signal_number : {SIGHUP, SIGTERM}) {
    const pid_t child = fork();
    if (child == 0) {
      // Blocked by whoever started the program: it stays blocked in the sleeps too.
      sigset_t other;
      sigemptyset(&other);
      sigaddset(&other, SIGUSR1);
      pthread_sigmask(SIG_BLOCK, &other, nullptr);
      InstallHangUpSignals();
      const std::optional<sigset_t> mask = HangUpSleepMask();
      if (!mask || sigismember(&*mask, SIGHUP) || sigismember(&*mask, SIGTERM) || !sigismember(&*mask, SIGUSR1)) {
        _exit(kMaskWrong);
      }
      HostClock clock;
      PollWaiter waiter(clock, mask);
      raise(signal_number);
      if (HangUpSignalled()) _exit(kTakenOutsideTheSleep);
      waiter.SleepUntil(clock.Now() + kLongSleep);
      _exit(HangUpSignalled() ? kWokeAtOnce : kSleptOn);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal=" << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), kWokeAtOnce) << "signal=" << signal_number;
  }
}

}  // namespace
}  // namespace quorvel::host
