#include "sim/scripted_console.h"

#include <algorithm>

#include "machine/dos/teletype.h"

namespace quorvel::machine {

namespace {

// The first item scripted for a time after `now`; items are kept sorted by time.
template <typename Items>
std::optional<Nanos> FirstAfter(const Items& items, Nanos now) {
  for (const auto& item : items) {
    if (item.at > now) return item.at;
  }
  return std::nullopt;
}

template <typename Items, typename Item>
void InsertByTime(Items& items, Item item) {
  auto later = std::upper_bound(items.begin(), items.end(), item.at,
                                [](Nanos at, const Item& other) { return at < other.at; });
  items.insert(later, item);
}

}  // namespace

ScriptedConsole::ScriptedConsole(const MonotonicClock& clock, ConsoleRedirection redirection)
    : clock_(clock), redirection_(redirection) {}

void ScriptedConsole::WriteStandardOutput(std::string_view bytes) {
  standard_output_.append(bytes);
  if (!redirection_.output) {
    WriteTeletype(screen_, bytes);
    Present();
  }
}

std::optional<Key> ScriptedConsole::TakeKey() {
  if (keys_.empty() || keys_.front().at > clock_.Now()) return std::nullopt;
  const Key key = keys_.front().key;
  keys_.pop_front();
  return key;
}

void ScriptedConsole::DiscardKeys() {
  while (TakeKey()) {
  }
}

InputByte ScriptedConsole::ReadInputByte() {
  const Nanos now = clock_.Now();
  if (!input_.empty()) {
    if (input_.front().at > now) return InputByte{InputByte::Status::NotYet, 0};
    const uint8_t byte = input_.front().byte;
    input_.pop_front();
    return InputByte{InputByte::Status::Byte, byte};
  }
  if (input_end_ && *input_end_ <= now) return InputByte{InputByte::Status::Exhausted, 0};
  return InputByte{InputByte::Status::NotYet, 0};
}

std::optional<Nanos> ScriptedConsole::NextEventTime() const {
  const Nanos now = clock_.Now();
  std::optional<Nanos> next = FirstAfter(keys_, now);
  for (const std::optional<Nanos> other : {FirstAfter(input_, now), input_end_}) {
    if (other && *other > now && (!next || *other < *next)) next = other;
  }
  return next;
}

void ScriptedConsole::AddKeyAt(Nanos at, Key key) { InsertByTime(keys_, TimedKey{at, key}); }

void ScriptedConsole::AddInputAt(Nanos at, std::string_view bytes) {
  for (const char c : bytes) InsertByTime(input_, TimedByte{at, static_cast<uint8_t>(c)});
}

}  // namespace quorvel::machine
