/*
 * Runs the console operations of LocalConsole against a scripted console and a fake clock. Output
 * goes to the screen model, or as raw bytes to standard output when that is redirected; input
 * comes from scripted keys, or from scripted bytes when input is redirected. The clock stands
 * still unless a test advances it or a wait sleeps, so its reading and the wait count show whether
 * a call waited.
 */
#include "runtime/console_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sim/fake_clock.h"
#include "sim/scripted_console.h"
#include "sim/simulated_waiter.h"

namespace quorvel::rt {
namespace {

using machine::Key;
using machine::dos::kPrintRegionRows;
using machine::dos::kScreenColumns;
using machine::dos::kScreenRows;
using std::chrono::seconds;

// Members are built in the order they are declared, so the clock must stay first: the console, the
// waiter and the local console are all constructed from it. The console is registered with the
// waiter in the constructor body, once both exist, as a source that can end a wait.
struct Rig {
  explicit Rig(sim::ConsoleRedirection redirection = {}) : console(clock, redirection) {
    waiter.AddSource(console);
  }
  sim::FakeClock clock;
  sim::ScriptedConsole console;
  sim::SimulatedWaiter waiter{clock};
  LocalConsole local{console, waiter, clock};
};

// The parentheses matter: braces would choose the list constructor and give a string of two
// characters.
const std::string kA80(kScreenColumns, 'a');

TEST(ScreenLine, PrintsAtTheCursorWithWrapAndLineEnds) {
  struct Case {
    const char* name;
    int start_row, start_column;
    std::string text;
    std::vector<std::pair<int, std::string>> rows;
    int row, column;
  };
  // Text that does not fit the rest of the row moves to a new row first, unless it starts at
  // column 1. From column 71 there are 10 columns left: 10 bytes stay on row 1, 11 go whole to row
  // 2. The 100 bytes from column 1 begin where they are and wrap after 80. The closing line end
  // comes on top of a CR in the text, so "AB\r" ends on row 3.
  const Case cases[] = {
      {"100 bytes wrap after 80", 1, 1, kA80 + std::string(20, 'b'),
       {{1, kA80}, {2, std::string(20, 'b')}, {3, ""}}, 3, 1},
      {"exactly 80 bytes take one row", 1, 1, kA80, {{1, kA80}, {2, ""}}, 2, 1},
      {"CR inside acts as a line end", 1, 1, "AB\rCD", {{1, "AB"}, {2, "CD"}}, 3, 1},
      {"CR at the end gives an empty row", 1, 1, "AB\r", {{1, "AB"}, {2, ""}}, 3, 1},
      {"empty text is a line end", 4, 1, "", {{4, ""}}, 5, 1},
      {"longer than the rest of the row starts a new row", 1, 71, std::string(20, 'x'),
       {{1, ""}, {2, std::string(20, 'x')}}, 3, 1},
      {"fitting the rest of the row stays on it", 1, 71, std::string(10, 'x'),
       {{1, std::string(70, ' ') + std::string(10, 'x')}, {2, ""}}, 2, 1},
      {"one byte past the rest of the row", 1, 71, std::string(11, 'x'),
       {{1, ""}, {2, std::string(11, 'x')}}, 3, 1},
      {"control bytes are shown, not acted on", 1, 1, std::string("a\nb\x07\0c", 6),
       {{1, std::string("a\nb\x07\0c", 6)}}, 2, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.console.Screen().SetCursor(c.start_row, c.start_column);
    // Taken before the call, because the test asks for at least one new present and not for an
    // exact number.
    const int presents = rig.console.PresentCount();
    rig.local.ScreenLine(c.text);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(rig.console.Screen().RowText(row), text) << c.name << " row " << row;
    }
    EXPECT_EQ(rig.console.Screen().CursorRow(), c.row) << c.name;
    EXPECT_EQ(rig.console.Screen().CursorColumn(), c.column) << c.name;
    EXPECT_GT(rig.console.PresentCount(), presents) << c.name;
    EXPECT_EQ(rig.console.StandardOutput(), "") << c.name;
  }
}

TEST(ScreenLine, ScrollsTheTopRowsAndLeavesTheLastRowAlone) {
  Rig rig;
  rig.console.Screen().SetCursor(kScreenRows, 1);
  rig.console.Screen().PutByte('S');
  rig.console.Screen().SetCursor(1, 1);
  for (int line = 1; line <= kPrintRegionRows + 1; ++line) {
    std::string text = "L";  // not "L" + string: GCC 12 at -O3 warns falsely (-Wrestrict)
    text += std::to_string(line);
    rig.local.ScreenLine(text);
  }
  // 25 lines in a 24-row region: lines 1 and 2 went out at the top.
  EXPECT_EQ(rig.console.Screen().RowText(1), "L3");
  EXPECT_EQ(rig.console.Screen().RowText(kPrintRegionRows - 1), "L25");
  EXPECT_EQ(rig.console.Screen().RowText(kPrintRegionRows), "");
  EXPECT_EQ(rig.console.Screen().RowText(kScreenRows), "S");
  EXPECT_EQ(rig.console.Screen().CursorRow(), kPrintRegionRows);
}

// Redirected text is neither wrapped nor split at a CR: the 81 bytes stay one line, and the CR
// after the zero byte goes out as it is, followed by the closing CR LF. The first two calls give 6
// + 2 and 0 + 2 bytes, hence the length of 10.
TEST(ScreenLine, RedirectedOutputGetsTheBytesAndCrLf) {
  Rig rig({.output = true});
  rig.local.ScreenLine(std::string("Menu\0\r", 6));
  rig.local.ScreenLine("");
  rig.local.ScreenLine(kA80 + "b");
  EXPECT_EQ(rig.console.StandardOutput(), std::string("Menu\0\r\r\n\r\n", 10) + kA80 + "b\r\n");
  EXPECT_EQ(rig.console.Screen().RowText(1), "");
  EXPECT_EQ(rig.console.Screen().CursorRow(), 1);
}

TEST(ClearScreen, ClearsTheScreenEvenWithOutputRedirected) {
  for (const bool redirected : {false, true}) {
    Rig rig({.output = redirected});
    // The mark goes on the last row, which line scrolling leaves alone, so only a clear of the
    // whole screen removes it.
    rig.console.Screen().SetCursor(kScreenRows, 3);
    rig.console.Screen().PutByte('z');
    const int presents = rig.console.PresentCount();
    rig.local.ClearScreen();
    EXPECT_EQ(rig.console.Screen().RowText(kScreenRows), "") << redirected;
    EXPECT_EQ(rig.console.Screen().CursorRow(), 1) << redirected;
    EXPECT_EQ(rig.console.Screen().CursorColumn(), 1) << redirected;
    EXPECT_GT(rig.console.PresentCount(), presents) << redirected;
  }
}

TEST(PollKey, GivesTheNextKeyWithoutWaiting) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string first_poll;
    std::size_t keys_left;
  };
  // An empty result means no key, so a key without a character needs two bytes: F1 is 0 and then
  // 59 (3Bh). Those strings carry their length because they begin with a zero byte. Skipped keys
  // are used up even when no usable key follows them.
  const Case cases[] = {
      {"F1 gives 0 and its code", {Key::OfCode(59)}, std::string("\0\x3b", 2), 0},
      {"nothing waiting", {}, "", 0},
      {"a character", {Key::OfCharacter('3'), Key::OfCharacter('4')}, "3", 1},
      {"Ctrl-C is byte 3", {Key::OfCharacter(3)}, "\x03", 0},
      {"unmapped key skipped", {Key::OfUnmapped(), Key::OfCharacter('4')}, "4", 0},
      {"Ctrl-Break skipped", {Key::OfCtrlBreak(), Key::OfCode(60)}, std::string("\0\x3c", 2), 0},
      {"skipped keys are taken", {Key::OfUnmapped(), Key::OfCtrlBreak()}, "", 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    for (const Key& key : c.keys) rig.console.AddKey(key);
    EXPECT_EQ(rig.local.PollKey(), c.first_poll) << c.name;
    EXPECT_EQ(rig.console.KeysLeft(), c.keys_left) << c.name;
    EXPECT_EQ(rig.waiter.WaitCount(), 0) << c.name;
  }
}

TEST(PollKey, KeyScriptedForLaterIsNotThereYet) {
  Rig rig;
  // The key is due at one second on the fake clock, and the first poll does not move that clock;
  // the explicit advance makes the key available.
  rig.console.AddKeyAt(seconds(1), Key::OfCharacter('7'));
  EXPECT_EQ(rig.local.PollKey(), "");
  rig.clock.Advance(seconds(1));
  EXPECT_EQ(rig.local.PollKey(), "7");
}

TEST(WaitKey, SleepsUntilAKeyAndGivesOneByte) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string result;
  };
  // Unlike PollKey, this gives a single byte, so F1 yields 0 without its code, and Ctrl-Break
  // yields 0 instead of being skipped. An unmapped key does not end the wait with a result; the
  // key after it does.
  const Case cases[] = {
      {"character", {Key::OfCharacter('x')}, "x"},
      {"key without character gives 0", {Key::OfCode(59)}, std::string(1, '\0')},
      {"Ctrl-Break gives 0", {Key::OfCtrlBreak()}, std::string(1, '\0')},
      {"unmapped key passed over", {Key::OfUnmapped(), Key::OfCharacter('\r')}, "\r"},
  };
  for (const Case& c : cases) {
    Rig rig;
    for (const Key& key : c.keys) rig.console.AddKeyAt(seconds(5), key);
    EXPECT_EQ(rig.local.WaitKey(), c.result) << c.name;
    // Exactly five seconds shows that the wait slept until the keys were due and no longer.
    EXPECT_EQ(rig.clock.Now(), seconds(5)) << c.name;
    EXPECT_EQ(rig.console.KeysLeft(), 0u) << c.name;
  }
}

TEST(RedirectedInput, OneBytePerPollThenEmptyOnceExhausted) {
  Rig rig({.input = true});
  rig.console.AddKey(Key::OfCharacter('k'));  // the keyboard is not read
  rig.console.AddInput("ab");
  // Marks the input as finished. After "ab" is used up, PollKey keeps giving an empty string, and
  // WaitKey gives a zero byte at once instead of sleeping.
  rig.console.EndInput();
  EXPECT_EQ(rig.local.PollKey(), "a");
  EXPECT_EQ(rig.local.PollKey(), "b");
  EXPECT_EQ(rig.local.PollKey(), "");
  EXPECT_EQ(rig.local.PollKey(), "");
  EXPECT_EQ(rig.local.WaitKey(), std::string(1, '\0'));
  EXPECT_EQ(rig.clock.Now(), machine::Nanos(0));
  EXPECT_EQ(rig.console.KeysLeft(), 1u);
}

TEST(RedirectedInput, WaitKeySleepsForInputStillToComeAndPollDoesNot) {
  Rig rig({.input = true});
  // The input is not ended here, so the empty poll means nothing has come yet. Both bytes arrive
  // at three seconds; WaitKey takes 'z' and leaves 'y' for the next poll.
  rig.console.AddInputAt(seconds(3), "zy");
  EXPECT_EQ(rig.local.PollKey(), "");
  EXPECT_EQ(rig.clock.Now(), machine::Nanos(0));
  EXPECT_EQ(rig.local.WaitKey(), "z");
  EXPECT_EQ(rig.clock.Now(), seconds(3));
  EXPECT_EQ(rig.local.PollKey(), "y");
}

}  // namespace
}  // namespace quorvel::rt
