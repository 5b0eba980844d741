/*
 * Writes lines to the screen and reads keys, or uses the redirected standard streams instead.
 * Screen output goes into the screen model first, and Present follows once the whole change is
 * made. WaitKey sleeps between looks until it has a result, while PollKey never sleeps and returns
 * empty text when nothing usable is there.
 */
#include "runtime/console_ops.h"

#include <cstdint>

#include "machine/ascii.h"
#include "machine/dos/screen_model.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;

namespace {

// What the key wait gives for a key without a character, and the lead byte of its poll.
constexpr char kNoCharacterByte = ascii::kNul;

}  // namespace

LocalConsole::LocalConsole(machine::Console& console, machine::Waiter& waiter,
                           machine::MonotonicClock& /*clock*/)
    : console_(console), waiter_(waiter) {}

void LocalConsole::SleepForInput() { waiter_.SleepUntil(machine::kNoDeadline); }

void LocalConsole::ScreenLine(const Text& text) {
  if (console_.OutputRedirected()) {
    redirected_line_.assign(text).append(ascii::kCrLf);
    console_.WriteStandardOutput(redirected_line_);
    return;
  }
  machine::dos::ScreenModel& screen = console_.Screen();
  // Text that does not fit starts on a new line: with 10 columns left, 11 bytes move down and 10
  // stay. Column 1 is exempt, since moving down from there would only leave an empty line.
  if (screen.CursorColumn() != 1 && text.size() > static_cast<std::size_t>(screen.ColumnsLeft())) {
    screen.LineEnd();
  }
  for (const char byte : text) {
    if (byte == ascii::kCr) {
      screen.LineEnd();
    } else {
      screen.PutByte(static_cast<uint8_t>(byte));
    }
  }
  screen.LineEnd();
  console_.Present();
}

void LocalConsole::ClearScreen() {
  console_.Screen().Clear();
  console_.Present();
}

Text LocalConsole::WaitKey() {
  if (console_.InputRedirected()) {
    for (;;) {
      const machine::InputByte input = console_.ReadInputByte();
      switch (input.status) {
        case machine::InputByte::Status::Byte:
          return Text(1, static_cast<char>(input.value));
        case machine::InputByte::Status::Exhausted:
          // The end of input reads as a key without a character, so the wait ends instead of
          // sleeping with no deadline.
          return Text(1, kNoCharacterByte);
        case machine::InputByte::Status::NotYet:
          SleepForInput();
          break;
      }
    }
  }
  for (;;) {
    const std::optional<machine::Key> key = console_.TakeKey();
    if (!key) {
      SleepForInput();
      continue;
    }
    switch (key->kind) {
      case machine::Key::Kind::Character:
        return Text(1, static_cast<char>(key->value));
      case machine::Key::Kind::NoCharacter:
      case machine::Key::Kind::CtrlBreak:
        return Text(1, kNoCharacterByte);
      case machine::Key::Kind::Unmapped:
        // The unmapped key is used up, and the loop takes the next one without sleeping first.
        break;
    }
  }
}

Text LocalConsole::PollKey() {
  if (console_.InputRedirected()) {
    const machine::InputByte input = console_.ReadInputByte();
    if (input.status == machine::InputByte::Status::Byte) {
      return Text(1, static_cast<char>(input.value));
    }
    // Exhausted input and input that has not come yet look the same to the caller.
    return Text();
  }
  while (const std::optional<machine::Key> key = console_.TakeKey()) {
    switch (key->kind) {
      case machine::Key::Kind::Character:
        return Text(1, static_cast<char>(key->value));
      case machine::Key::Kind::NoCharacter:
        // Two bytes, NUL first: a key value of 0x48 gives NUL and 0x48, where WaitKey returns the
        // NUL alone.
        return Text{kNoCharacterByte, static_cast<char>(key->value)};
      case machine::Key::Kind::Unmapped:
      case machine::Key::Kind::CtrlBreak:
        break;
    }
  }
  return Text();
}

}  // namespace quorvel::rt
