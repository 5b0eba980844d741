// The emulated machine's work for whole door runs, pinned: how many port reads and writes
// and interrupts a fixed menu costs, and the exact sequence of accesses, kept as a listing
// in tests/door/port_access_traces/. Any change to the bus, the UART, the PIC, the
// interrupt delivery or the item reader that adds, drops or reorders a single port access
// or interrupt fails here and names the first access that differs; changes that only make
// the same work cheaper pass.
//
// A change meant to alter the sequence rewrites the listings with
//   QUORVEL_WRITE_TRACES=1 build/tests/door_tests --gtest_filter='PortAccessCounts.*'
// and the counts in the table below by hand; the listings' diff then shows what changed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The listings live beside this source file.
std::filesystem::path TracePath(const char* file_name) {
  return std::filesystem::path(__FILE__).parent_path() / "port_access_traces" / file_name;
}

// One access per line, as BusAccess prints it ("in 03FAh -> 02h").
std::vector<std::string> Listing(const std::vector<BusAccess>& trace) {
  std::vector<std::string> lines;
  lines.reserve(trace.size());
  for (const BusAccess& access : trace) {
    std::ostringstream line;
    line << access;
    lines.push_back(line.str());
  }
  return lines;
}

// The listing's lines; nothing when the file cannot be read.
std::optional<std::vector<std::string>> ReadListing(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteListing(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << '\n';
  ASSERT_TRUE(out.good()) << "could not write " << path;
}

// Empty when the two listings are the same; else where they part: the index of the first
// differing access, both sides, and both lengths.
std::string FirstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& actual) {
  size_t index = 0;
  while (index < expected.size() && index < actual.size() && expected[index] == actual[index]) {
    ++index;
  }
  if (index == expected.size() && index == actual.size()) return {};
  const auto side = [index](const std::vector<std::string>& lines) {
    return index < lines.size() ? lines[index] : std::string("(the end)");
  };
  std::ostringstream out;
  out << "access " << index << " (0-based, line " << index + 1 << " of the listing) differs:\n"
      << "  expected: " << side(expected) << "\n"
      << "  actual:   " << side(actual) << "\n";
  if (index > 0) out << "  after:    " << expected[index - 1] << "\n";
  out << "  " << expected.size() << " accesses expected, " << actual.size() << " made";
  return out.str();
}

TEST(PortAccessCounts, WholeRunsCostExactlyTheseAccessesAndInterrupts) {
  struct Case {
    const char* name;
    const char* listing;  // file name under port_access_traces/
    int menu_lines;    // 0: the sample board's five-line menu
    bool key_on_line;  // the caller's key comes over the line (else from the keyboard)
    char key;
    const char* hand_off;
    size_t sent;       // bytes the caller receives
    size_t reads;
    size_t writes;
    int64_t interrupts;
  };
  // Pinned on the machine that sends between the door's steps (its transmitter goes idle
  // between lines, so a line costs a few more accesses than when it sent only in waits);
  // the same figures come from the plain bus, PIC, vectors and UART model.
  const Case cases[] = {
      {"big menu, key at the keyboard", "big_menu_key_at_keyboard.trace", 300, false, '1',
       "CALL MAILNET 2400 1 AAA BBB\r\n", 19259, 78858, 58999, 19863},
      {"sample menu, key from the caller", "sample_menu_key_from_caller.trace", 0, true, '1',
       "CALL MAILNET 2400 1 AAA BBB\r\n", 124, 536, 405, 134},
  };
  const bool write_listings = std::getenv("QUORVEL_WRITE_TRACES") != nullptr;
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

    const std::vector<BusAccess>& trace = door.Pc().bus().Trace();
    size_t reads = 0;
    for (const BusAccess& access : trace) {
      if (access.kind == BusAccess::Kind::Read) ++reads;
    }
    const size_t writes = trace.size() - reads;
    EXPECT_EQ(door.HandOff(), c.hand_off) << c.name;
    EXPECT_EQ(door.Sent().size(), c.sent) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_EQ(door.Pc().AcknowledgedInterrupts(), c.interrupts) << c.name;
    EXPECT_EQ(door.Pc().LostInterrupts(), 0) << c.name;

    const std::filesystem::path path = TracePath(c.listing);
    const std::vector<std::string> actual = Listing(trace);
    if (write_listings) {
      WriteListing(path, actual);
      continue;
    }
    const std::optional<std::vector<std::string>> expected = ReadListing(path);
    ASSERT_TRUE(expected.has_value()) << c.name << ": no listing at " << path;
    const std::string difference = FirstDifference(*expected, actual);
    EXPECT_TRUE(difference.empty()) << c.name << ", against " << path << ":\n" << difference;
  }
}

}  // namespace
}  // namespace quorvel::testing
