// Whatever the caller sends: every byte as the chosen key, from the local keyboard and
// from the line, ends the way the menu and dispatch rules give for it; what was sent
// before the port was opened is no key; a flood of line noise while the menu waits keeps
// exactly the first bytes that fit the receive ring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

const std::string kBefore = "left by an earlier run\r\n";
const std::string kFields = " 2400 1 AAA BBB\r\n";
const std::string kWelcomeFirstLine = AsLine(door::kWelcomeLine);
constexpr int16_t kMenuLines = 5;  // the sample board's menu
constexpr char kFollowUpKey = '4';  // after a turned-away digit: one of the last two entries
constexpr milliseconds kKeyAt(100);
constexpr milliseconds kFollowUpAt(200);
// The bytes a file name may not hold besides the control bytes.
constexpr std::string_view kForbiddenNameBytes = "\"+,:;<=>[]|";
constexpr std::string_view kPatternBytes = "*?";

enum class Source { Keyboard, Line };

// Item files of the test board: the sample board's 1.TXT to 3.TXT, and for every other
// key byte whose upper-cased value is even a file "<key>.TXT" naming that byte; keys
// with odd values find no file. "/" and "\" name ".TXT" at the root.
bool HasItemFile(uint8_t upper) { return upper % 2 == 0; }
std::string ItemCommandOf(uint8_t upper) {
  char command[16];
  std::snprintf(command, sizeof command, "CALL K%02X", upper);
  return command;
}
const std::string kRootDotCommand = "CALL ROOTDOT";

uint8_t Upper(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte; }

// The item file name the dispatch opens for a one-byte key, or nothing when the name
// rules refuse "<key>.TXT" ("Bad file name": control bytes, the forbidden bytes, pattern
// characters, and "." which makes a second point).
std::optional<std::string> ItemFileName(uint8_t key) {
  if (key < ' ' || kForbiddenNameBytes.find(static_cast<char>(key)) != std::string_view::npos ||
      kPatternBytes.find(static_cast<char>(key)) != std::string_view::npos || key == '.') {
    return std::nullopt;
  }
  if (key == '/' || key == '\\') return ".TXT";
  return std::string(1, static_cast<char>(Upper(key))) + ".TXT";
}

void AddItemFiles(sim::MemoryDrive& drive) {
  for (int byte = 0; byte <= UINT8_MAX; ++byte) {
    const uint8_t key = static_cast<uint8_t>(byte);
    if (key >= '1' && key <= '9') continue;  // chosen by the menu rule, not by name
    const std::optional<std::string> name = ItemFileName(key);
    if (!name || *name == ".TXT" || !HasItemFile(Upper(key))) continue;
    drive.AddFile("C:\\" + *name, ItemCommandOf(Upper(key)) + "\r\n");
  }
  drive.AddFile("C:\\.TXT", kRootDotCommand + "\r\n");
}

struct KeyOutcome {
  std::string hand_off;
  bool line_kept;
  int displays;  // how often the welcome and menu were shown
};

// What choosing `key` gives with the five-line menu: digits by the menu rule (above 5
// turned away, then the follow-up key), the last two entries the after-call command, and
// every other key its item file by the name rules.
KeyOutcome ExpectedFor(uint8_t key) {
  if (key >= '1' && key <= '9') {
    const int value = key - '0';
    if (value > kMenuLines) return {kAfterCall, false, 2};
    if (value >= kMenuLines - 1) return {kAfterCall, false, 1};
    static const char* const kSampleCommands[] = {"CALL MAILNET", "CALL SISTER", "CALL GAMES"};
    return {kSampleCommands[value - 1] + kFields, true, 1};
  }
  const std::optional<std::string> name = ItemFileName(key);
  if (!name) return {kBefore, false, 1};
  if (*name == ".TXT") return {kRootDotCommand + kFields, true, 1};
  if (!HasItemFile(Upper(key))) return {kBefore, false, 1};
  return {ItemCommandOf(Upper(key)) + kFields, true, 1};
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

std::unique_ptr<SimulatedDoor> BoardDoor() {
  auto door = std::make_unique<SimulatedDoor>();
  AddSampleBoard(door->Drive());
  AddItemFiles(door->Drive());
  door->Drive().AddFile("C:\\CORREO.BAT", kBefore);
  return door;
}

TEST(CallerInput, EveryByteAsTheKeyEndsAsTheRulesGive) {
  for (const Source source : {Source::Keyboard, Source::Line}) {
    for (int byte = 0; byte <= UINT8_MAX; ++byte) {
      const uint8_t key = static_cast<uint8_t>(byte);
      SCOPED_TRACE(std::string(source == Source::Keyboard ? "keyboard" : "line") + " byte " + std::to_string(byte));
      std::unique_ptr<SimulatedDoor> door = BoardDoor();
      if (source == Source::Keyboard) {
        door->Console().AddKeyAt(kKeyAt, Key::OfCharacter(key));
        door->Console().AddKeyAt(kFollowUpAt, Key::OfCharacter(kFollowUpKey));
      } else {
        door->Line().ArriveAt(kKeyAt, std::string(1, static_cast<char>(key)));
        door->Line().ArriveAt(kFollowUpAt, std::string(1, kFollowUpKey));
      }
      const KeyOutcome expected = ExpectedFor(key);
      EXPECT_EQ(door->Run(), 0);
      EXPECT_EQ(door->HandOff(), expected.hand_off);
      EXPECT_EQ(!door->DtrDropped(), expected.line_kept);
      EXPECT_EQ(CountOf(door->Sent(), kWelcomeFirstLine), expected.displays);
      EXPECT_EQ(door->Runtime().Files().OpenCount(), 0);
      EXPECT_FALSE(door->Com().State().Installed);
    }
  }
}

// Keys without a character come as two bytes, a zero byte first: never a file name.
TEST(CallerInput, KeysWithoutACharacterHangUpWithTheHandOffFileUnchanged) {
  for (const uint8_t code : std::initializer_list<uint8_t>{59, 45, 72, 0, 255}) {  // F1, Alt-X, cursor up, and the ends
    SCOPED_TRACE("key code " + std::to_string(code));
    std::unique_ptr<SimulatedDoor> door = BoardDoor();
    door->Console().AddKeyAt(kKeyAt, Key::OfCode(code));
    EXPECT_EQ(door->Run(), 0);
    EXPECT_EQ(door->HandOff(), kBefore);
    EXPECT_TRUE(door->DtrDropped());
    EXPECT_EQ(door->State().ChoiceKey, std::string({'\0', static_cast<char>(code)}));
  }
}

// Redirected standard input that runs out polls empty from then on: the wait goes on, so
// the caller's key or the idle limit still ends it through an exit.
TEST(CallerInput, ExhaustedRedirectedInputLeavesTheWaitToTheCallerOrTheIdleLimit) {
  const std::string kCallBack = AsLine(door::kCallBackLine);
  struct ExhaustedCase {
    const char* name;
    std::string input;
    std::optional<char> line_key;  // arrives ten seconds in
    std::string hand_off;
    bool line_kept;
  };
  const ExhaustedCase cases[] = {
      {"nothing typed, nothing received", "", std::nullopt, kBefore, false},
      {"a turned-away digit, then the caller's key", "9", '1', "CALL MAILNET" + kFields, true},
  };
  for (const ExhaustedCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDoor door({.redirection = {.input = true, .output = true}});
    AddSampleBoard(door.Drive());
    door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
    door.Console().AddInput(c.input);
    door.Console().EndInput();
    if (c.line_key) door.Line().ArriveAt(std::chrono::seconds(10), std::string(1, *c.line_key));
    EXPECT_EQ(door.Run(), 0);
    EXPECT_EQ(door.HandOff(), c.hand_off);
    EXPECT_EQ(!door.DtrDropped(), c.line_kept);
    const bool idle_exit = !c.line_key;
    // (the local copy: the exit does not wait for the caller's copy to leave the ring)
    EXPECT_EQ(door.Console().StandardOutput().ends_with(kCallBack), idle_exit);
    EXPECT_FALSE(door.Com().State().Installed);
  }
}

// What the caller (or the board's prompt) left on the line before the port was opened is
// no key: the install drops it, on the line and in RBR alike, and the door takes the key
// that comes after the menu.
TEST(CallerInput, BytesSentBeforeThePortOpensAreNoKeys) {
  struct EarlyCase {
    const char* name;
    bool idled_before_start;  // RBR took the first byte before the install
  };
  for (const EarlyCase c : {EarlyCase{"all on the line", false},
                            EarlyCase{"one in RBR, the rest on the line", true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SimulatedDoor> door = BoardDoor();
    door->Line().Arrive("4\r\n");
    if (c.idled_before_start) door->Pc().Idle();
    door->Line().ArriveAt(kKeyAt, "1");
    EXPECT_EQ(door->Run(), 0);
    EXPECT_EQ(door->HandOff(), "CALL MAILNET" + kFields);
    EXPECT_FALSE(door->DtrDropped());
    EXPECT_EQ(CountOf(door->Sent(), kWelcomeFirstLine), 1);
  }
}

struct FloodCase {
  const char* name;
  bool fifos_left_on;
};

// The first key of a byte stream that the menu does not turn away, and how many keys were
// taken up to it.
std::pair<uint8_t, int> FirstKeyPassed(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte <= '0' + kMenuLines || byte > '9') return {byte, static_cast<int>(i) + 1};
  }
  return {0, 0};
}

TEST(CallerInput, FloodWhileTheMenuWaitsKeepsTheFirstBytesThatFit) {
  constexpr size_t kFloodBytes = 64 * 1024;
  constexpr size_t kIdleBound = 4 * kFloodBytes;
  for (const FloodCase c : {FloodCase{"8250", false}, FloodCase{"16550 with FIFOs left on", true}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(20240601);
    std::string flood(kFloodBytes, '\0');
    for (char& byte : flood) byte = static_cast<char>(random() & UINT8_MAX);

    std::unique_ptr<SimulatedDoor> door = BoardDoor();
    door->Pc().AttachUart(1, door->Line(), {.fifos_left_on = c.fifos_left_on});
    std::string ring;
    uint16_t count_when_full = 0;
    bool flooded = false;
    door->OnCheckpoint([&](int) {
      // The menu was read and closed: the wait for a key is next.
      if (flooded || door->State().MenuCount != kMenuLines || door->Runtime().Files().IsOpen(1)) return;
      flooded = true;
      door->Line().Arrive(flood);
      for (size_t round = 0; round < kIdleBound && door->Line().PendingBytes() > 0; ++round) door->Pc().Idle();
      // A 16550 may still hold bytes in its FIFO; those are not the ring's.
      for (int round = 0; round < 64; ++round) door->Pc().Idle();
      const serial::ComState& state = door->Com().State();
      count_when_full = state.RxCount;
      for (uint16_t i = 0; i < state.RxCount; ++i) {
        ring.push_back(static_cast<char>(state.RxBuffer.bytes[static_cast<size_t>((state.RxTail + i) % state.RxSize)]));
      }
    });
    EXPECT_EQ(door->Run(), 0);
    ASSERT_TRUE(flooded);
    EXPECT_EQ(door->Line().PendingBytes(), 0u);
    EXPECT_EQ(count_when_full, door::kReceiveBufferSize);
    EXPECT_EQ(ring, flood.substr(0, door::kReceiveBufferSize));

    // The wait then takes the ring's bytes one per poll as keys.
    const auto [key, taken] = FirstKeyPassed(ring);
    ASSERT_GT(taken, 0);
    const KeyOutcome expected = ExpectedFor(key);
    EXPECT_EQ(door->HandOff(), expected.hand_off) << "first key passed: " << int(key);
    EXPECT_EQ(!door->DtrDropped(), expected.line_kept);
    EXPECT_EQ(CountOf(door->Sent(), kWelcomeFirstLine), taken);
    EXPECT_FALSE(door->Com().State().Installed);
  }
}

}  // namespace
}  // namespace quorvel::testing
