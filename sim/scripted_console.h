// A console for tests: keys and redirected input come from a script, each item becoming
// available at a given time of the machine's clock; what goes to standard output is kept.
// As an event source it tells a simulated waiter when the next scripted item comes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos/screen_model.h"
#include "machine/event_source.h"

namespace quorvel::sim {

// Which of standard input and output go elsewhere than the console, fixed at start.
struct ConsoleRedirection {
  bool input = false;
  bool output = false;
};

class ScriptedConsole final : public machine::Console, public machine::EventSource {
 public:
  explicit ScriptedConsole(const machine::MonotonicClock& clock, ConsoleRedirection redirection = {});

  bool OutputRedirected() const override { return redirection_.output; }
  bool InputRedirected() const override { return redirection_.input; }
  machine::dos::ScreenModel& Screen() override { return screen_; }
  void Present() override { ++presents_; }
  // Keeps the bytes; when standard output is the console they are also shown on the
  // screen as console output shows them.
  void WriteStandardOutput(std::string_view bytes) override;
  std::optional<machine::Key> TakeKey() override;
  // Drops the keys available now; keys scripted for later stay.
  void DiscardKeys() override;
  machine::InputByte ReadInputByte() override;
  // The earliest scripted time after now at which a key, an input byte or the input's
  // end becomes available.
  std::optional<machine::Nanos> NextEventTime() const override;

  // Scripting. Items are taken in order of their times; items of equal time in the order
  // they were added.
  void AddKey(machine::Key key) { AddKeyAt(clock_.Now(), key); }
  void AddKeyAt(machine::Nanos at, machine::Key key);
  void AddInput(std::string_view bytes) { AddInputAt(clock_.Now(), bytes); }
  void AddInputAt(machine::Nanos at, std::string_view bytes);
  // From `at` on, once every scripted byte is read, the input reports Exhausted.
  void EndInput() { EndInputAt(clock_.Now()); }
  void EndInputAt(machine::Nanos at) { input_end_ = at; }

  // Read-back.
  const machine::dos::ScreenModel& Screen() const { return screen_; }
  const std::string& StandardOutput() const { return standard_output_; }
  int PresentCount() const { return presents_; }
  std::size_t KeysLeft() const { return keys_.size(); }

 private:
  struct TimedKey {
    machine::Nanos at;
    machine::Key key;
  };
  struct TimedByte {
    machine::Nanos at;
    uint8_t byte;
  };

  const machine::MonotonicClock& clock_;
  const ConsoleRedirection redirection_;
  machine::dos::ScreenModel screen_;
  std::deque<TimedKey> keys_;
  std::deque<TimedByte> input_;
  std::optional<machine::Nanos> input_end_;
  std::string standard_output_;
  int presents_ = 0;
};

}  // namespace quorvel::sim
