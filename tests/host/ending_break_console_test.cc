/*
 * Checks that EndingBreakConsole hands out a single Ctrl-Break after the typed keys once no
 * further key can come. Each row wraps a new fake console, sets its flags and the hang-up state,
 * which lives outside the console, and then takes keys one by one against the row's list. The test
 * keeps a reference to the fake, so it can prepare it and read its restore count although the
 * wrapper owns it.
 */
#include "host/console/ending_break_console.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "host/hang_up_signals.h"

namespace quorvel::host {
namespace {

using machine::Key;

// A console whose keys, keyboard and input the test sets.
class FakeConsole final : public host::console::HostConsole {
 public:
  void Restore() override { ++restores; }
  bool KeyboardEnded() const override { return keyboard_ended; }
  bool OutputRedirected() const override { return false; }
  bool InputRedirected() const override { return input_redirected; }
  machine::dos::ScreenModel& Screen() override { return screen; }
  void Present() override {}
  void WriteStandardOutput(std::string_view) override {}
  // An empty queue answers at once with no key instead of waiting. The key is copied out first
  // because pop_front destroys the element.
  std::optional<Key> TakeKey() override {
    if (keys.empty()) return std::nullopt;
    const Key key = keys.front();
    keys.pop_front();
    return key;
  }
  void DiscardKeys() override { keys.clear(); }
  machine::InputByte ReadInputByte() override { return {}; }

  std::deque<Key> keys;
  bool keyboard_ended = false;
  bool input_redirected = false;
  int restores = 0;
  machine::dos::ScreenModel screen;
};

// The length of taken sets how many times TakeKey is called; an empty entry is a call that must
// find no key. Entries after the break check that it is not repeated.
struct BreakCase {
  const char* name;
  bool keyboard_ended;
  bool hang_up_signalled;
  bool input_redirected;
  bool restored;
  std::vector<std::optional<Key>> taken;
};

TEST(EndingBreakConsoleTest, OneBreakAfterTheTypedKeysOnceNoKeyCanCome) {
  const Key typed = Key::OfCharacter('k');
  const std::optional<Key> none;
  const std::optional<Key> brk = Key::OfCtrlBreak();
  const std::vector<BreakCase> cases = {
      {"keyboard still there", false, false, false, false, {typed, none, none}},
      {"keyboard hung up", true, false, false, false, {typed, brk, none, none}},
      {"hang-up signal", false, true, false, false, {typed, brk, none, none}},
      {"both", true, true, false, false, {typed, brk, none}},
      // no keyboard to end: the redirected input's own end ends its waits
      {"input redirected", true, true, true, false, {typed, none}},
      {"restored", true, true, false, true, {typed, none}},
  };
  for (const BreakCase& c : cases) {
    auto fake = std::make_unique<FakeConsole>();
    // Taken before the move below, which leaves fake null. The object lives on inside console, so
    // inner stays valid to the end of the loop body.
    FakeConsole& inner = *fake;
    inner.keys = {typed};
    inner.keyboard_ended = c.keyboard_ended;
    inner.input_redirected = c.input_redirected;
    host::console::EndingBreakConsole console(std::move(fake));
    // Restoring comes before the takes: that row has both ending conditions set and still expects
    // no break.
    if (c.restored) console.Restore();
    SetHangUpSignalledForTest(c.hang_up_signalled);
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      EXPECT_EQ(console.TakeKey(), c.taken[i]) << c.name << " take " << i;
    }
    // Reset so that a hang-up from this row does not reach later tests in the same process.
    SetHangUpSignalledForTest(false);
    EXPECT_EQ(inner.restores, c.restored ? 1 : 0) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::host
