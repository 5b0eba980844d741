// The emulated machine's work for whole door runs, pinned: how many port reads and writes
// and interrupts a fixed menu costs, and a digest of the exact sequence of accesses. Any
// change to the bus, the UART, the PIC, the interrupt delivery or the item reader that
// adds, drops or reorders a single port access or interrupt fails here; changes that only
// make the same work cheaper pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::pc::BusAccess;
using machine::Key;
using std::chrono::milliseconds;

// A menu of `lines` entries of a typical width, as a large board has them.
std::string BigMenu(int lines) {
  std::string menu;
  for (int i = 1; i <= lines; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%04d  An entry of the big menu, padded to a typical width ....\r\n", i);
    menu += line;
  }
  return menu;
}

// FNV-1a over every access's kind, port and value, in order.
uint64_t Digest(const std::vector<BusAccess>& trace) {
  uint64_t hash = 0xCBF29CE484222325u;
  const auto mix = [&hash](uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001B3u;
  };
  for (const BusAccess& access : trace) {
    mix(access.kind == BusAccess::Kind::Read ? 0 : 1);
    mix(static_cast<uint8_t>(access.port & 0xFF));
    mix(static_cast<uint8_t>(access.port >> 8));
    mix(access.value);
  }
  return hash;
}

TEST(PortAccessCounts, WholeRunsCostExactlyTheseAccessesAndInterrupts) {
  struct Case {
    const char* name;
    int menu_lines;    // 0: the sample board's five-line menu
    bool key_on_line;  // the caller's key comes over the line (else from the keyboard)
    char key;
    const char* hand_off;
    size_t sent;       // bytes the caller receives
    size_t reads;
    size_t writes;
    int64_t interrupts;
    uint64_t digest;
  };
  // Pinned on the machine that sends between the door's steps (its transmitter goes idle
  // between lines, so a line costs a few more accesses than when it sent only in waits);
  // the same figures come from the plain bus, PIC, vectors and UART model.
  const Case cases[] = {
      {"big menu, key at the keyboard", 300, false, '1', "CALL MAILNET 2400 1 AAA BBB\r\n",
       19259, 78858, 58999, 19863, 0x094D5B9404EF6A03u},
      {"sample menu, key from the caller", 0, true, '1', "CALL MAILNET 2400 1 AAA BBB\r\n",
       124, 536, 405, 134, 0x2B9093DD510E979Au},
  };
  for (const Case& c : cases) {
    SimulatedDoor door;
    AddSampleBoard(door.Drive());
    if (c.menu_lines > 0) door.Drive().AddFile("C:\\BBS.MNU", BigMenu(c.menu_lines));
    if (c.key_on_line) {
      door.Line().ArriveAt(milliseconds(100), std::string(1, c.key));
    } else {
      door.Console().AddKeyAt(milliseconds(100), Key::OfCharacter(static_cast<uint8_t>(c.key)));
    }
    door.Pc().bus().SetTracing(true);
    EXPECT_EQ(door.Run(), 0) << c.name;

    size_t reads = 0;
    for (const BusAccess& access : door.Pc().bus().Trace()) {
      if (access.kind == BusAccess::Kind::Read) ++reads;
    }
    const size_t writes = door.Pc().bus().Trace().size() - reads;
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.name;
    EXPECT_EQ(door.Sent().size(), c.sent) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_EQ(door.Pc().AcknowledgedInterrupts(), c.interrupts) << c.name;
    EXPECT_EQ(door.Pc().LostInterrupts(), 0) << c.name;
    EXPECT_EQ(Digest(door.Pc().bus().Trace()), c.digest) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::testing
