/*
 * Plays a script of timed keys and input bytes against a clock and keeps what is written.
 * Scripting inserts items into two deques sorted by time; TakeKey and ReadInputByte look at the
 * front item and release it once the clock has reached its time. NextEventTime names the next time
 * ahead, so that a waiter can move the clock there.
 */
#include "sim/scripted_console.h"

#include <algorithm>

#include "machine/dos/teletype.h"

namespace quorvel::sim {

namespace {

// The first item scripted for a time after `now`; items are kept sorted by time.
template <typename Items>
std::optional<machine::Nanos> FirstAfter(const Items& items, machine::Nanos now) {
  for (const auto& item : items) {
    // Strictly later: an item due exactly now can already be taken and is no event to wait for.
    if (item.at > now) return item.at;
  }
  return std::nullopt;
}

template <typename Items, typename Item>
void InsertByTime(Items& items, Item item) {
  // The search ends past equal times, which keeps the order of adding: with times 10, 20, 20, a
  // new 20 goes last.
  auto later = std::upper_bound(items.begin(), items.end(), item.at,
                                [](machine::Nanos at, const Item& other) { return at < other.at; });
  items.insert(later, item);
}

}  // namespace

ScriptedConsole::ScriptedConsole(const machine::MonotonicClock& clock, ConsoleRedirection redirection)
    : clock_(clock), redirection_(redirection) {}

void ScriptedConsole::WriteStandardOutput(std::string_view bytes) {
  standard_output_.append(bytes);
  if (!redirection_.output) {
    machine::dos::WriteTeletype(screen_, bytes);
    Present();
  }
}

std::optional<machine::Key> ScriptedConsole::TakeKey() {
  if (keys_.empty() || keys_.front().at > clock_.Now()) return std::nullopt;
  const machine::Key key = keys_.front().key;
  keys_.pop_front();
  return key;
}

void ScriptedConsole::DiscardKeys() {
  while (TakeKey()) {
  }
}

machine::InputByte ScriptedConsole::ReadInputByte() {
  const machine::Nanos now = clock_.Now();
  // Scripted bytes come before the end, so an end time already passed cuts none of them off.
  if (!input_.empty()) {
    if (input_.front().at > now) return machine::InputByte{machine::InputByte::Status::NotYet, 0};
    const uint8_t byte = input_.front().byte;
    input_.pop_front();
    return machine::InputByte{machine::InputByte::Status::Byte, byte};
  }
  if (input_end_ && *input_end_ <= now) return machine::InputByte{machine::InputByte::Status::Exhausted, 0};
  return machine::InputByte{machine::InputByte::Status::NotYet, 0};
}

std::optional<machine::Nanos> ScriptedConsole::NextEventTime() const {
  const machine::Nanos now = clock_.Now();
  std::optional<machine::Nanos> next = FirstAfter(keys_, now);
  for (const std::optional<machine::Nanos> other : {FirstAfter(input_, now), input_end_}) {
    if (other && *other > now && (!next || *other < *next)) next = other;
  }
  return next;
}

void ScriptedConsole::AddKeyAt(machine::Nanos at, machine::Key key) { InsertByTime(keys_, TimedKey{at, key}); }

void ScriptedConsole::AddInputAt(machine::Nanos at, std::string_view bytes) {
  for (const char c : bytes) InsertByTime(input_, TimedByte{at, static_cast<uint8_t>(c)});
}

}  // namespace quorvel::sim
