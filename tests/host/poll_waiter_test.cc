#include "host/poll_waiter.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace quorvel::host
