// The local console as the door's runtime sees it: the text screen, the keyboard, and
// standard input and output when they were redirected at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::machine::dos {
class ScreenModel;
}  // namespace quorvel::machine::dos

namespace quorvel::machine {

// A key as the PC keyboard services give it.
struct Key {
  enum class Kind : uint8_t {
    Character,  // `value` is the character byte (Enter 13, Ctrl-C 3, ...)
    NoCharacter,  // function, cursor and Alt keys: `value` is the key code (F1 59)
    Unmapped,   // a key the keyboard tables do not map; polls skip it
    CtrlBreak,  // polls skip it; the key wait gives byte 0 for it
  };
  Kind kind = Kind::Character;
  uint8_t value = 0;

  static constexpr Key OfCharacter(uint8_t byte) { return Key{Kind::Character, byte}; }
  static constexpr Key OfCode(uint8_t code) { return Key{Kind::NoCharacter, code}; }
  static constexpr Key OfUnmapped() { return Key{Kind::Unmapped, 0}; }
  static constexpr Key OfCtrlBreak() { return Key{Kind::CtrlBreak, 0}; }
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// What a read of redirected standard input found.
struct InputByte {
  enum class Status : uint8_t { Byte, NotYet, Exhausted };
  Status status = Status::NotYet;
  uint8_t value = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // Fixed at start: standard output / input go to a file, pipe or other device than
  // the console.
  virtual bool OutputRedirected() const = 0;
  virtual bool InputRedirected() const = 0;

  // The 80x25 text screen; the model is the truth for what the local screen shows.
  virtual dos::ScreenModel& Screen() = 0;
  // Shows the model on the host after a change (repaint); nothing for a hidden screen.
  virtual void Present() = 0;

  // Bytes through the operating system's standard output (redirected lines, the fatal
  // report). Where standard output is the console they appear on the screen.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;

  // The next waiting key, without waiting; nothing when none is waiting.
  virtual std::optional<Key> TakeKey() = 0;
  // Drops every key typed so far.
  virtual void DiscardKeys() = 0;

  // One byte of redirected standard input, without waiting.
  virtual InputByte ReadInputByte() = 0;
};

}  // namespace quorvel::machine
