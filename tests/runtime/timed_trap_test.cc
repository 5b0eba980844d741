/*
 * Drives a periodic trap on a fake clock and checks at which ticks its handler runs. Arming sets
 * the interval and the handler, switching on starts the countdown, and the handler runs only
 * inside a checkpoint. Firings that come due between checkpoints, while handlers are barred or
 * while the handler is still running merge into one remembered firing. Later firings keep to the
 * original rhythm however late a run began. At 2 seconds the interval is 36 ticks, which is where
 * most expected ticks come from.
 */
#include "runtime/timed_trap.h"
#include "tests/support/runtime_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "runtime/control_flow.h"
#include "sim/fake_clock.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using machine::TimeOfTick;

// The number itself is arbitrary; it only has to arrive unchanged in the ContinueAt.
constexpr StepId kDispatch = 7;

// A trap on a fake clock whose handler records the tick at which each run began.
class TimedTrapTest : public ::testing::Test {
 protected:
  void ArmRecording(int32_t seconds, std::function<void()> extra = {}) {
    // The extra action is captured by copy because the handler runs after this call has returned.
    // The tick is recorded before that action, so a run that advances the clock or throws is still
    // logged with its start.
    trap_.Arm(seconds, [this, extra] {
      runs_.push_back(machine::TicksIn(clock_.Now()));
      if (extra) extra();
    }, kAnySite);
  }
  void CheckpointAtTick(uint64_t tick, bool handlers_allowed = true) {
    clock_.AdvanceTo(TimeOfTick(tick));
    trap_.Checkpoint(handlers_allowed);
  }
  void CheckpointEveryTick(uint64_t from, uint64_t to) {
    for (uint64_t tick = from; tick <= to; ++tick) CheckpointAtTick(tick);
  }

  sim::FakeClock clock_;
  TimedTrap trap_{clock_};
  std::vector<uint64_t> runs_;
};

TEST(TrapIntervalTicksTest, EighteenPerSecondPlusAFifthRounded) {
  struct Case {
    int32_t seconds;
    uint32_t ticks;
  };
  // The interval is 18 * s plus s / 5 rounded to nearest. For 3 seconds that is 54 + 0.6, giving
  // 55; for 7 it is 126 + 1.4, giving 127.
  const Case cases[] = {
      {1, 18},  {2, 36},   {3, 55},  // remainder 3 rounds up
      {4, 73},  {5, 91},   {7, 127},  // remainder 2 rounds down
      {8, 146}, {86400, 1'572'480},
  };
  for (const Case& c : cases) EXPECT_EQ(TrapIntervalTicks(c.seconds), c.ticks) << "seconds=" << c.seconds;
}

TEST_F(TimedTrapTest, ArmAcceptsOneTo86400AndRefusesTheRestWithError5) {
  struct Case {
    int32_t seconds;
    bool accepted;
  };
  const Case cases[] = {
      {1, true}, {86400, true}, {0, false}, {86401, false}, {-1, false}, {INT32_MIN, false},
  };
  for (const Case& c : cases) {
    // Each row starts again from a 2-second trap, so a refused arming must leave exactly 36 ticks
    // behind, whatever the previous row set.
    trap_.Arm(2, [] {}, kAnySite);
    try {
      trap_.Arm(c.seconds, [] {}, kAnySite);
      EXPECT_TRUE(c.accepted) << "seconds=" << c.seconds;
      EXPECT_EQ(trap_.IntervalTicks(), TrapIntervalTicks(c.seconds)) << "seconds=" << c.seconds;
    } catch (const RuntimeError& error) {
      EXPECT_FALSE(c.accepted) << "seconds=" << c.seconds;
      EXPECT_EQ(error.number, 5) << "seconds=" << c.seconds;
      EXPECT_EQ(trap_.IntervalTicks(), 36u) << "a refused arming changed the trap, seconds=" << c.seconds;
    }
  }
}

TEST_F(TimedTrapTest, FiresEvery36TicksFromTrapOnNotFromTheHandlersEnd) {
  // The handler itself lasts 5 ticks; the cadence must not drift by them.
  ArmRecording(2, [this] { clock_.Advance(TimeOfTick(5)); });
  clock_.AdvanceTo(TimeOfTick(10));
  trap_.On();
  CheckpointEveryTick(10, 10 + 3 * 36);
  // The first run starts at 46 and ends at 51. The next is due at 46 + 36 = 82, not at 51 + 36 =
  // 87.
  EXPECT_EQ(runs_, (std::vector<uint64_t>{46, 82, 118}));
}

TEST_F(TimedTrapTest, NothingBeforeTrapOnCounts) {
  ArmRecording(2);
  CheckpointAtTick(100);
  EXPECT_TRUE(runs_.empty());
  trap_.On();
  CheckpointAtTick(135);
  EXPECT_TRUE(runs_.empty());
  CheckpointAtTick(136);
  // The countdown began at tick 100, so it runs out at 136 and not one tick earlier.
  EXPECT_EQ(runs_, (std::vector<uint64_t>{136}));
}

TEST_F(TimedTrapTest, TrapOnAgainChangesNothing) {
  ArmRecording(2);
  trap_.On();
  clock_.AdvanceTo(TimeOfTick(20));
  trap_.On();  // must not restart the countdown
  CheckpointEveryTick(20, 40);
  // A restarted countdown would run out at 56, outside the range of checkpoints, and no run would
  // be recorded.
  EXPECT_EQ(runs_, (std::vector<uint64_t>{36}));
}

TEST_F(TimedTrapTest, AHundredTicksWithoutCheckpointGiveOneRun) {
  ArmRecording(2);
  trap_.On();
  CheckpointAtTick(100);  // firings at 36 and 72 merge into one
  EXPECT_EQ(runs_, (std::vector<uint64_t>{100}));
  CheckpointEveryTick(101, 107);
  EXPECT_EQ(runs_.size(), 1u);
  // 108 is the third multiple of 36. Counting from the late run at 100 would give 136 instead.
  CheckpointAtTick(108);  // the countdown kept its phase
  EXPECT_EQ(runs_, (std::vector<uint64_t>{100, 108}));
}

TEST_F(TimedTrapTest, AHandlerLongerThanItsIntervalRunsOnceMoreRightAfterIt) {
  // The handler lasts 80 ticks with checkpoints of its own: two firings come while it is
  // held, remembered as one; none runs inside it.
  ArmRecording(2, [this] {
    const uint64_t start = machine::TicksIn(clock_.Now());
    // Only the first run is long; the later ones return at once. The loop passes ticks 37 to 116,
    // so the firings at 72 and 108 fall inside the held handler.
    if (start > 36) return;
    for (uint64_t tick = start + 1; tick <= start + 80; ++tick) CheckpointAtTick(tick);
    EXPECT_TRUE(trap_.IsHeld());
    EXPECT_TRUE(trap_.IsPending());
    EXPECT_FALSE(trap_.IsQueued());
  });
  trap_.On();
  CheckpointAtTick(36);
  EXPECT_EQ(runs_, (std::vector<uint64_t>{36}));
  // The end of the handler turns the pending firing into a queued one, but the checkpoint that ran
  // it does not start a second run. That waits for the next checkpoint, at 117.
  EXPECT_TRUE(trap_.IsQueued());
  CheckpointAtTick(117);
  EXPECT_EQ(runs_, (std::vector<uint64_t>{36, 117}));
  CheckpointEveryTick(118, 143);
  EXPECT_EQ(runs_.size(), 2u) << "only one firing may have been remembered";
  CheckpointAtTick(144);
  EXPECT_EQ(runs_, (std::vector<uint64_t>{36, 117, 144}));
}

TEST_F(TimedTrapTest, TrapReturnToPassesOnAndReleasesTheTrap) {
  ArmRecording(2, [] { TrapReturnTo(kDispatch); });
  trap_.On();
  clock_.AdvanceTo(TimeOfTick(36));
  try {
    trap_.Checkpoint(true);
    ADD_FAILURE() << "the handler's ContinueAt did not come through";
  } catch (const ContinueAt& next) {
    EXPECT_EQ(next.step, kDispatch);
  }
  EXPECT_FALSE(trap_.IsHeld());
  // The jump released the trap, so the next firing, at 72, runs the handler again.
  EXPECT_THROW(CheckpointAtTick(72), ContinueAt);
  EXPECT_EQ(runs_.size(), 2u);
}

TEST_F(TimedTrapTest, AnErrorOutOfTheHandlerLeavesItHeldForGood) {
  ArmRecording(2, [] { Raise(Err::FileNotFound, kAnySite); });
  trap_.On();
  EXPECT_THROW(CheckpointAtTick(36), RuntimeError);
  EXPECT_TRUE(trap_.IsHeld());
  // Firings at 72, 108, 144 and 180 fall in this range. None may run, because a RuntimeError,
  // unlike a ContinueAt, does not release the trap.
  CheckpointEveryTick(37, 200);
  EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(TimedTrapTest, AFiringWhileHandlersAreBarredWaitsInTheQueue) {
  ArmRecording(2);
  trap_.On();
  CheckpointAtTick(36, false);
  CheckpointAtTick(80, false);  // a second firing merges into the queued one
  EXPECT_TRUE(runs_.empty());
  EXPECT_TRUE(trap_.IsQueued());
  // The firings of ticks 36 and 72 give a single run at the first checkpoint that allows handlers.
  // The next is due at 108, just past the range checked below.
  CheckpointAtTick(81);
  EXPECT_EQ(runs_, (std::vector<uint64_t>{81}));
  CheckpointEveryTick(82, 107);
  EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(TimedTrapTest, OffStopsFiringAndOnRestartsTheFullInterval) {
  ArmRecording(2);
  trap_.On();
  clock_.AdvanceTo(TimeOfTick(40));  // a firing not yet taken
  // Switching off also drops the firing due since tick 36. Switching on at 100 then counts a full
  // 36 ticks, to 136.
  trap_.Off();
  CheckpointEveryTick(40, 100);
  EXPECT_TRUE(runs_.empty());
  trap_.On();
  CheckpointEveryTick(100, 136);
  EXPECT_EQ(runs_, (std::vector<uint64_t>{136}));
}

TEST_F(TimedTrapTest, NextFiringIsTheTickTheCountdownRunsOut) {
  ArmRecording(2);
  EXPECT_EQ(trap_.NextFiring(), std::nullopt) << "not counting before TrapOn";
  trap_.On();
  EXPECT_EQ(trap_.NextFiring(), TimeOfTick(36));
  clock_.AdvanceTo(TimeOfTick(50));
  EXPECT_EQ(trap_.NextFiring(), TimeOfTick(36)) << "a firing no checkpoint took is due already";
  clock_.AdvanceTo(TimeOfTick(80));
  EXPECT_EQ(trap_.NextFiring(), TimeOfTick(36)) << "a later firing merged into it";
  // This takes the merged firing at tick 80, and the next one is the following multiple of 36.
  trap_.Checkpoint(true);
  EXPECT_EQ(trap_.NextFiring(), TimeOfTick(108));
  clock_.AdvanceTo(TimeOfTick(108) - machine::Nanos(1));
  EXPECT_EQ(trap_.NextFiring(), TimeOfTick(108));
}

}  // namespace
}  // namespace quorvel::rt
