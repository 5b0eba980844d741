#include "host/console/ansi_key_decoder.h"

#include <array>
#include <charconv>

#include "machine/ascii.h"

namespace quorvel::host::console {

namespace {

constexpr uint8_t kControlSequenceIntroducer = '[';
constexpr uint8_t kSingleShiftThree = 'O';
constexpr uint8_t kLinuxFunctionIntroducer = '[';
// Terminals send DEL for the key labelled Backspace; the PC's Backspace gives BS.
constexpr auto kTerminalBackspace = static_cast<uint8_t>(machine::ascii::kDel);
constexpr auto kPcBackspace = static_cast<uint8_t>(machine::ascii::kBs);
constexpr auto kEscape = static_cast<uint8_t>(machine::ascii::kEsc);
// Byte classes of a control sequence.
constexpr uint8_t kFirstIntermediate = 0x20;
constexpr uint8_t kFirstFinal = 0x40;
constexpr uint8_t kLastFinal = 0x7E;
// Longer parameter strings are no key of ours; keep no more of them than this.
constexpr std::size_t kMaxParameters = 16;
// A second parameter is a modifier; 1 means none.
constexpr int kNoModifier = 1;

struct FinalKey {
  uint8_t final_byte;
  uint8_t code;
};

// Letters that end a key's sequence after ESC [ or ESC O.
constexpr std::array<FinalKey, 10> kLetterKeys{{
    {'A', key_code::kUp},
    {'B', key_code::kDown},
    {'C', key_code::kRight},
    {'D', key_code::kLeft},
    {'H', key_code::kHome},
    {'F', key_code::kEnd},
    {'P', key_code::kF1},
    {'Q', key_code::kF1 + 1},
    {'R', key_code::kF1 + 2},
    {'S', key_code::kF1 + 3},
}};

struct NumberKey {
  int number;
  uint8_t code;
};

// The numbers of ESC [ n ~.
constexpr std::array<NumberKey, 20> kTildeKeys{{
    {1, key_code::kHome},     {2, key_code::kInsert},   {3, key_code::kDelete},
    {4, key_code::kEnd},      {5, key_code::kPageUp},   {6, key_code::kPageDown},
    {7, key_code::kHome},     {8, key_code::kEnd},      {11, key_code::kF1},
    {12, key_code::kF1 + 1},  {13, key_code::kF1 + 2},  {14, key_code::kF1 + 3},
    {15, key_code::kF1 + 4},  {17, key_code::kF1 + 5},  {18, key_code::kF1 + 6},
    {19, key_code::kF1 + 7},  {20, key_code::kF1 + 8},  {21, key_code::kF10},
    {23, key_code::kF11},     {24, key_code::kF12},
}};

// Bytes outside these can be part of no sequence: one of them cuts the sequence in
// progress off and is a key of its own.
bool InSequences(uint8_t byte) { return byte >= kFirstIntermediate && byte <= kLastFinal; }

std::optional<uint8_t> LetterCode(uint8_t final_byte) {
  for (const FinalKey& entry : kLetterKeys) {
    if (entry.final_byte == final_byte) return entry.code;
  }
  return std::nullopt;
}

// Reads "n" or "n;m" (either part may be empty); nothing for anything else.
struct Parameters {
  int first = 0;
  int modifier = kNoModifier;
};
std::optional<Parameters> ParseParameters(const std::string& text) {
  Parameters parsed;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  auto number = [&](int& into) {
    if (at == end || *at == ';') return true;
    auto [next, error] = std::from_chars(at, end, into);
    if (error != std::errc()) return false;
    at = next;
    return true;
  };
  if (!number(parsed.first)) return std::nullopt;
  if (at != end) {
    if (*at != ';') return std::nullopt;
    ++at;
    if (!number(parsed.modifier)) return std::nullopt;
  }
  if (at != end) return std::nullopt;
  return parsed;
}

}  // namespace

void AnsiKeyDecoder::Feed(uint8_t byte, machine::Nanos now, std::vector<machine::Key>& keys) {
  switch (state_) {
    case State::Ground:
      if (byte == kEscape) {
        state_ = State::Escape;
        started_ = now;
      } else if (byte == kTerminalBackspace) {
        keys.push_back(machine::Key::OfCharacter(kPcBackspace));
      } else {
        keys.push_back(machine::Key::OfCharacter(byte));
      }
      return;
    case State::Escape:
      if (byte == kControlSequenceIntroducer) {
        state_ = State::ControlSequence;
        parameters_.clear();
      } else if (byte == kSingleShiftThree) {
        state_ = State::SingleShift;
      } else {
        // The ESC stood alone; the byte is a key of its own.
        Finish(machine::Key::OfCharacter(kEscape), keys);
        Feed(byte, now, keys);
      }
      return;
    case State::ControlSequence:
      if (byte == kLinuxFunctionIntroducer && parameters_.empty()) {
        state_ = State::LinuxFunction;
      } else if (byte >= kFirstIntermediate && byte < kFirstFinal) {
        if (parameters_.size() <= kMaxParameters) parameters_.push_back(static_cast<char>(byte));
      } else if (byte >= kFirstFinal && byte <= kLastFinal) {
        Finish(ControlSequenceKey(byte), keys);
      } else {
        CutOff(byte, now, keys);
      }
      return;
    case State::SingleShift: {
      if (!InSequences(byte)) {
        CutOff(byte, now, keys);
        return;
      }
      const std::optional<uint8_t> code = LetterCode(byte);
      Finish(code ? machine::Key::OfCode(*code) : machine::Key::OfUnmapped(), keys);
      return;
    }
    case State::LinuxFunction: {
      if (!InSequences(byte)) {
        CutOff(byte, now, keys);
        return;
      }
      const int index = byte - 'A';
      constexpr int kLinuxFunctionKeys = 5;
      Finish(index >= 0 && index < kLinuxFunctionKeys
                 ? machine::Key::OfCode(static_cast<uint8_t>(key_code::kF1 + index))
                 : machine::Key::OfUnmapped(),
             keys);
      return;
    }
  }
}

void AnsiKeyDecoder::Expire(machine::Nanos now, std::vector<machine::Key>& keys) {
  if (state_ == State::Ground || now < started_ + kEscapeGrace) return;
  Finish(state_ == State::Escape ? machine::Key::OfCharacter(kEscape) : machine::Key::OfUnmapped(), keys);
}

std::optional<machine::Nanos> AnsiKeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return started_ + kEscapeGrace;
}

void AnsiKeyDecoder::CutOff(uint8_t byte, machine::Nanos now, std::vector<machine::Key>& keys) {
  Finish(machine::Key::OfUnmapped(), keys);
  Feed(byte, now, keys);
}

void AnsiKeyDecoder::Finish(machine::Key key, std::vector<machine::Key>& keys) {
  keys.push_back(key);
  state_ = State::Ground;
  parameters_.clear();
}

machine::Key AnsiKeyDecoder::ControlSequenceKey(uint8_t final_byte) const {
  if (parameters_.size() > kMaxParameters) return machine::Key::OfUnmapped();
  const std::optional<Parameters> parsed = ParseParameters(parameters_);
  if (!parsed || parsed->modifier != kNoModifier) return machine::Key::OfUnmapped();
  if (final_byte == '~') {
    for (const NumberKey& entry : kTildeKeys) {
      if (entry.number == parsed->first) return machine::Key::OfCode(entry.code);
    }
    return machine::Key::OfUnmapped();
  }
  // Letter keys take no number, or the number 1 that some terminals put before a modifier.
  if (parsed->first > kNoModifier) return machine::Key::OfUnmapped();
  const std::optional<uint8_t> code = LetterCode(final_byte);
  return code ? machine::Key::OfCode(*code) : machine::Key::OfUnmapped();
}

}  // namespace quorvel::host::console
