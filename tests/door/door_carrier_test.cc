// Carrier lost at chosen points of a run: the watch's next tick decides what CORREO.BAT
// holds and which exit follows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

const std::string kBefore = "left by an earlier run\r\n";
const std::string kEntry = "CALL MAILNET 2400 1 AAA BBB\r\n";

using Condition = std::function<bool(SimulatedDoor&)>;

// Drops the carrier, and lets the watch's next tick fall due, just before the checkpoint
// that comes `offset` checkpoints after the first one at which `when` holds.
void DropCarrierAt(SimulatedDoor& door, Condition when, int offset) {
  auto found = std::make_shared<std::optional<int>>();
  door.OnCheckpoint([&door, when = std::move(when), offset, found](int index) {
    if (!*found && when(door)) *found = index;
    if (*found && index == **found + offset) {
      door.Line().SetCarrier(false);
      door.Pc().Idle();
      if (const auto tick = door.Runtime().Control().NextTrapFiring()) door.Clock().AdvanceTo(*tick);
    }
  });
}

bool ChannelOpen(SimulatedDoor& d) { return d.Runtime().Files().IsOpen(1); }

struct CarrierCase {
  const char* name;
  Condition when;
  int offset;
  std::string hand_off;
  bool line_kept;
};

TEST(CarrierLoss, OutcomeFollowsThePointWhereTheWatchFindsIt) {
  const CarrierCase cases[] = {
      {"during the welcome",
       // (the second welcome line is a blank, so three rows show after the third line)
       [](SimulatedDoor& d) { return d.ScreenRows().size() == 3; }, 0, kAfterCall, false},
      // the dispatch cannot open the hand-off file on the busy channel
      {"while BBS.MNU is open",
       [](SimulatedDoor& d) { return ChannelOpen(d) && d.State().MenuCount == 2; }, 0, kBefore, false},
      {"while the item file is open",
       [](SimulatedDoor& d) { return ChannelOpen(d) && !d.State().ItemFile.empty(); }, 0, kBefore,
       false},
      // CORREO.BAT open: the end of the program closes it with what was written
      {"hand-off file open, line not yet written",
       [](SimulatedDoor& d) { return ChannelOpen(d) && !d.State().HandOffLine.empty(); }, 0, "", false},
      {"hand-off file open, only the close left",
       [](SimulatedDoor& d) { return ChannelOpen(d) && !d.State().HandOffLine.empty(); }, 1, kEntry,
       false},
      // the entry's line is written and closed: the after-call command replaces it
      {"after the line was written and closed",
       [](SimulatedDoor& d) { return !ChannelOpen(d) && !d.State().HandOffLine.empty(); }, 0,
       kAfterCall, false},
      // once the exit has given the port back the watch has nothing to watch
      {"after the keep-line exit closed the port",
       [](SimulatedDoor& d) { return !d.State().HandOffLine.empty() && !d.Com().State().Installed; },
       0, kEntry, true},
  };
  for (const CarrierCase& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
    door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter('1'));
    DropCarrierAt(door, c.when, c.offset);
    EXPECT_EQ(door.Run(), 0) << c.name;
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.name;
    EXPECT_EQ(!door.DtrDropped(), c.line_kept) << c.name;
    EXPECT_EQ(door.Runtime().Files().OpenCount(), 0) << c.name;
    EXPECT_FALSE(door.Com().State().Installed) << c.name;
  }
}

// A menu so long that reading it outlasts several watch ticks, with no wait in between:
// the caller hangs up during the read, and the line learns it (as host lines do) only when
// it is looked at. Each step of the door takes 100 us of the fake clock.
TEST(CarrierLoss, LostDuringALongMenuReadIsSeenWhileTheMenuIsOpen) {
  constexpr int kMenuLines = 20000;
  constexpr auto kStepTime = std::chrono::microseconds(100);
  constexpr auto kHangUpAt = milliseconds(3000);
  // The watch ticks every 36 timer ticks (1.977 s): the second tick is the first after
  // the hang-up.
  constexpr auto kNoticedBy = milliseconds(3960);
  SimulatedDoor door;
  AddSampleBoard(door.Drive(), {"BBS.MNU"});
  std::string menu;
  for (int i = 1; i <= kMenuLines; ++i) menu += "Entry " + std::to_string(i) + "\r\n";
  door.Drive().AddFile("C:\\BBS.MNU", menu);
  door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
  door.Line().SetCarrierAt(kHangUpAt, false);
  door.OnCheckpoint([&door, kStepTime](int) { door.Clock().Advance(kStepTime); });

  EXPECT_EQ(door.Run(), 0);
  // Noticed at the tick while BBS.MNU is open: the dispatch cannot open the hand-off
  // file, the menu route hangs up, CORREO.BAT stays as it was.
  EXPECT_EQ(door.ScreenRows().back(), "Carrier is lost.");
  EXPECT_EQ(door.HandOff(), kBefore);
  EXPECT_LT(door.State().MenuCount, kMenuLines);
  EXPECT_TRUE(door.DtrDropped());
  EXPECT_LT(door.Clock().Now(), kNoticedBy);
  EXPECT_EQ(door.Runtime().Files().OpenCount(), 0);
  // The host is looked at when time has passed, not at every step.
  EXPECT_LE(door.Waiter().LookCount(), door.Clock().Now() / machine::pc::Pc::kHostLookInterval + 1);
  EXPECT_GT(door.Checkpoints(), 100 * door.Waiter().LookCount());
}

TEST(CarrierLoss, PortThatWasNeverOpenedEndsTheRunAtTheFirstTick) {
  SimulatedDoor door({.com1_bound = false});
  AddSampleBoard(door.Drive());
  door.Console().AddKeyAt(milliseconds(10), Key::OfCharacter('x'));  // the result's key wait
  door.Run();
  EXPECT_EQ(door.HandOff(), kAfterCall);
  EXPECT_EQ(door.ScreenRows().back(), door::kCarrierLostLine);
  // The first tick: 36 timer ticks after the watch was switched on.
  EXPECT_LT(door.Clock().Now(), milliseconds(2000));
}

}  // namespace
}  // namespace quorvel::testing
