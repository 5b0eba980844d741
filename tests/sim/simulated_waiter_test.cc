/*
 * Checks where a wait leaves the fake clock: at the earliest of the deadline and the times the
 * sources report, or where it stood when that is already past. The fixture starts at 100 ms with
 * two settable sources registered. Waits that nothing can end, or that repeat without progress,
 * must throw std::logic_error.
 */
#include "sim/fake_clock.h"
#include "sim/simulated_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace quorvel::sim {
namespace {

using std::chrono::milliseconds;

// Keeps reporting the same time until a test changes it, so an event that has fallen due stays
// due.
class FixedSource final : public machine::EventSource {
 public:
  std::optional<machine::Nanos> NextEventTime() const override { return next; }
  std::optional<machine::Nanos> next;
};

struct SimulatedWaiterTest : ::testing::Test {
  FakeClock clock;
  SimulatedWaiter waiter{clock};
  FixedSource early;
  FixedSource late;

  void SetUp() override {
    clock.Advance(milliseconds(100));
    waiter.AddSource(early);
    waiter.AddSource(late);
  }
};

TEST_F(SimulatedWaiterTest, WakesAtTheEarliestOfDeadlineAndEvents) {
  struct Case {
    const char* name;
    std::optional<machine::Nanos> early;
    std::optional<machine::Nanos> late;
    machine::Nanos deadline;
    machine::Nanos woke_at;
  };
  // With the clock at 100 ms, woke_at is max(100, min(early, late, deadline)): 140, 110 and 150
  // give 110, while a lone deadline of 50 gives 100.
  const Case cases[] = {
      {"deadline only", std::nullopt, std::nullopt, milliseconds(150), milliseconds(150)},
      {"event before deadline", milliseconds(120), milliseconds(130), milliseconds(150),
       milliseconds(120)},
      {"events in either order", milliseconds(140), milliseconds(110), milliseconds(150),
       milliseconds(110)},
      {"deadline before event", milliseconds(200), std::nullopt, milliseconds(150),
       milliseconds(150)},
      {"event with no deadline", std::nullopt, milliseconds(900), machine::kNoDeadline, milliseconds(900)},
      {"deadline already past", std::nullopt, std::nullopt, milliseconds(50), milliseconds(100)},
      {"event already due", milliseconds(100), std::nullopt, milliseconds(150), milliseconds(100)},
      {"event long past", milliseconds(10), std::nullopt, machine::kNoDeadline, milliseconds(100)},
  };
  for (const Case& c : cases) {
    // A fresh clock and waiter per case, because the previous case's wait may have moved its clock
    // past 100 ms.
    FakeClock case_clock;
    case_clock.Advance(milliseconds(100));
    SimulatedWaiter case_waiter(case_clock);
    early.next = c.early;
    late.next = c.late;
    case_waiter.AddSource(early);
    case_waiter.AddSource(late);
    case_waiter.SleepUntil(c.deadline);
    EXPECT_EQ(case_clock.Now(), c.woke_at) << c.name;
  }
}

TEST_F(SimulatedWaiterTest, RemovedSourceNoLongerWakes) {
  early.next = milliseconds(110);
  late.next = milliseconds(300);
  waiter.AddSource(early);  // a second add keeps one registration
  // One removal must be enough; a leftover registration would wake the wait at 110.
  waiter.RemoveSource(early);
  waiter.SleepUntil(machine::kNoDeadline);
  EXPECT_EQ(clock.Now(), milliseconds(300));
}

TEST_F(SimulatedWaiterTest, WaitThatNothingCanEndFails) {
  EXPECT_THROW(waiter.SleepUntil(machine::kNoDeadline), std::logic_error);
  EXPECT_EQ(clock.Now(), milliseconds(100));
}

TEST_F(SimulatedWaiterTest, SpinningOnADueEventThatIsNeverTakenFails) {
  early.next = milliseconds(100);
  // The event is due at the current time, so these kStalledWaitLimit - 1 waits return without
  // moving the clock; the next one reaches the limit.
  for (int i = 1; i < kStalledWaitLimit; ++i) waiter.SleepUntil(machine::kNoDeadline);
  EXPECT_THROW(waiter.SleepUntil(machine::kNoDeadline), std::logic_error);
}

}  // namespace
}  // namespace quorvel::sim
