// A caller whose line wakes the choice wait far more often than once a poll's length
// (telnet commands streaming in, no key among them) makes the wait run more polls than the
// clock has passed; the carrier watch must still be taken at its tick, so a carrier lost
// meanwhile ends the run at that tick and not when the poll count catches up; and the polls
// that such wakes run before their time must not bring the idle limit closer.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The wakes: one every kWakeSpacing from kFirstWake on; the carrier drops after them.
constexpr int kWakes = 10000;
constexpr microseconds kWakeSpacing{50};
constexpr milliseconds kFirstWake{5};
// The watch's first tick comes two seconds after it is armed at the start of the run.
constexpr milliseconds kFirstTick{2000};
constexpr milliseconds kTickSlack{10};

TEST(CarrierNotice, TakenAtTheTickWhenWakesOutrunTheClock) {
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  for (int i = 0; i < kWakes; ++i) {
    // Carrier stays present: each change only wakes the wait, which finds no key.
    door.Line().SetCarrierAt(machine::Nanos(kFirstWake + kWakeSpacing * i), true);
  }
  door.Line().SetCarrierAt(machine::Nanos(kFirstWake + kWakeSpacing * kWakes), false);

  EXPECT_EQ(door.Run(), 0);
  EXPECT_EQ(door.HandOff(), kAfterCall);
  EXPECT_LE(door.Clock().Now(), machine::Nanos(kFirstTick + kTickSlack))
      << "ended at " << std::chrono::duration_cast<milliseconds>(door.Clock().Now()).count()
      << " ms";
}

// Wakes the waiter `count` times, `spacing` apart from `first` on, and brings nothing.
class EmptyWakes final : public machine::EventSource {
 public:
  EmptyWakes(const machine::MonotonicClock& clock, machine::Nanos first, machine::Nanos spacing,
             int64_t count)
      : clock_(clock), first_(first), spacing_(spacing), count_(count) {}
  std::optional<machine::Nanos> NextEventTime() const override {
    const machine::Nanos now = clock_.Now();
    const int64_t next = now < first_ ? 0 : (now - first_) / spacing_ + 1;
    if (next >= count_) return std::nullopt;
    return first_ + spacing_ * next;
  }

 private:
  const machine::MonotonicClock& clock_;
  machine::Nanos first_, spacing_;
  int64_t count_;
};

TEST(IdleLimit, NotBroughtCloserByWakesThatBringNoKey) {
  // More wakes than the idle limit has polls, all within its first second.
  constexpr int64_t kManyWakes = 320000;
  constexpr microseconds kDenseSpacing{2};
  constexpr std::chrono::seconds kIdleLimit{299};  // 300000 polls of 1 ms, the first at 0
  SimulatedDoor door;
  AddSampleBoard(door.Drive());
  EmptyWakes wakes(door.Clock(), kFirstWake, kDenseSpacing, kManyWakes);
  door.Waiter().AddSource(wakes);

  EXPECT_EQ(door.Run(), 0);
  door.Waiter().RemoveSource(wakes);
  EXPECT_EQ(door.HandOff(), std::nullopt);
  EXPECT_GE(door.Clock().Now(), machine::Nanos(kIdleLimit))
      << "ended at " << std::chrono::duration_cast<milliseconds>(door.Clock().Now()).count()
      << " ms";
}

}  // namespace
}  // namespace quorvel::testing
