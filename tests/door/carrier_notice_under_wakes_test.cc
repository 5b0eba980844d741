// A caller whose line wakes the choice wait far more often than once a poll's length
// (telnet commands streaming in, no key among them) makes the wait run more polls than the
// clock has passed; the carrier watch must still be taken at its tick, so a carrier lost
// meanwhile ends the run at that tick and not when the poll count catches up.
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

}  // namespace
}  // namespace quorvel::testing
