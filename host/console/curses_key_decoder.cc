/*
 * Turns a stream of keyboard reads into PC keys with a small state machine. Feed first lets a
 * sequence in progress claim the read; a read it does not claim ends the sequence with a key and
 * then goes through the ordinary mapping, so one read can yield two keys. Ordinary reads go to
 * PcKeyOfCursesCode or PcKeyOfCharacter, except ESC, which only opens a sequence. The caller must
 * therefore go on feeding, up to a read of nothing, before a lone ESC comes out as a key.
 */
#include "host/console/curses_key_decoder.h"

#include <curses.h>

#include <array>

#include "host/console/pc_key_codes.h"
#include "machine/ascii.h"

namespace quorvel::host::console {

namespace {

constexpr char32_t kNul = machine::ascii::kNul;
constexpr char32_t kEscape = machine::ascii::kEsc;
constexpr char32_t kDelete = machine::ascii::kDel;
constexpr auto kPcBackspace = static_cast<uint8_t>(machine::ascii::kBs);
constexpr auto kPcEnter = static_cast<uint8_t>(machine::ascii::kCr);
// ESC followed by this or by the O below opens a longer sequence, so neither is at once taken as a
// key typed after ESC.
constexpr char32_t kControlSequenceIntroducer = '[';
constexpr char32_t kSingleShiftThree = 'O';
// Character classes of a control sequence: parameters and intermediates, then a final.
constexpr char32_t kFirstSequenceByte = 0x20;
// Splits the sequence bytes: 0x20 to 0x3F continue a control sequence, 0x40 to 0x7E end it. DEL
// (0x7F) is in neither range and cuts a sequence off.
constexpr char32_t kFirstFinal = 0x40;
constexpr char32_t kLastFinal = 0x7E;

constexpr QuorvelCursesKey CharacterKey(uint8_t byte) { return {QUORVEL_CURSES_KEY_CHARACTER, byte}; }
constexpr QuorvelCursesKey CodeKey(uint8_t code) { return {QUORVEL_CURSES_KEY_NO_CHARACTER, code}; }
constexpr QuorvelCursesKey UnmappedKey() { return {QUORVEL_CURSES_KEY_UNMAPPED, 0}; }

// One row of the table PcKeyOfCursesCode scans. F1 to F10 have consecutive PC codes, so F5 is 59 +
// 4 = 63.
struct CursesCodeKey {
  int code;
  QuorvelCursesKey key;
};

// ncurses' codes of the keys the PC has. The keypad's own corner keys give the same codes
// as the keys they stand for.
constexpr std::array<CursesCodeKey, 27> kCodeKeys{{
    {KEY_F(1), CodeKey(key_code::kF1)},
    {KEY_F(2), CodeKey(key_code::kF1 + 1)},
    {KEY_F(3), CodeKey(key_code::kF1 + 2)},
    {KEY_F(4), CodeKey(key_code::kF1 + 3)},
    {KEY_F(5), CodeKey(key_code::kF1 + 4)},
    {KEY_F(6), CodeKey(key_code::kF1 + 5)},
    {KEY_F(7), CodeKey(key_code::kF1 + 6)},
    {KEY_F(8), CodeKey(key_code::kF1 + 7)},
    {KEY_F(9), CodeKey(key_code::kF1 + 8)},
    {KEY_F(10), CodeKey(key_code::kF10)},
    {KEY_F(11), CodeKey(key_code::kF11)},
    {KEY_F(12), CodeKey(key_code::kF12)},
    {KEY_HOME, CodeKey(key_code::kHome)},
    {KEY_A1, CodeKey(key_code::kHome)},
    {KEY_UP, CodeKey(key_code::kUp)},
    {KEY_PPAGE, CodeKey(key_code::kPageUp)},
    {KEY_A3, CodeKey(key_code::kPageUp)},
    {KEY_LEFT, CodeKey(key_code::kLeft)},
    {KEY_RIGHT, CodeKey(key_code::kRight)},
    {KEY_END, CodeKey(key_code::kEnd)},
    {KEY_C1, CodeKey(key_code::kEnd)},
    {KEY_DOWN, CodeKey(key_code::kDown)},
    {KEY_NPAGE, CodeKey(key_code::kPageDown)},
    {KEY_C3, CodeKey(key_code::kPageDown)},
    {KEY_IC, CodeKey(key_code::kInsert)},
    {KEY_DC, CodeKey(key_code::kDelete)},
    {KEY_BTAB, CodeKey(key_code::kBackTab)},
}};

bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes letters only, since the letter less 'a' is the table index: O and o both give 14, while
// another character would index outside the alphabet.
QuorvelCursesKey AltKey(char32_t letter) {
  const char32_t lower = (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 'a' : letter;
  return CodeKey(key_code::kAltLetter[lower - 'a']);
}

bool IsSequenceByte(const CursesRead& read) {
  return read.kind == CursesRead::Kind::Character && read.value >= static_cast<int32_t>(kFirstSequenceByte) &&
         read.value < static_cast<int32_t>(kFirstFinal);
}

bool IsFinal(const CursesRead& read) {
  return read.kind == CursesRead::Kind::Character && read.value >= static_cast<int32_t>(kFirstFinal) &&
         read.value <= static_cast<int32_t>(kLastFinal);
}

}  // namespace

// Backspace and Enter have character bytes on the PC, so they come out as 8 and 13, just as when
// typed as characters, and not as key codes.
QuorvelCursesKey PcKeyOfCursesCode(int code) {
  switch (code) {
    case KEY_BACKSPACE:
      return CharacterKey(kPcBackspace);
    case KEY_ENTER:
      return CharacterKey(kPcEnter);
    default:
      break;
  }
  for (const CursesCodeKey& entry : kCodeKeys) {
    if (entry.code == code) return entry.key;
  }
  return UnmappedKey();
}

QuorvelCursesKey PcKeyOfCharacter(char32_t code_point, const PcGlyphs& glyphs) {
  // Must come before the test for codes below DEL, which would otherwise give character 0 instead
  // of the Ctrl-@ key code.
  if (code_point == kNul) return CodeKey(key_code::kCtrlAt);
  if (code_point == kDelete) return CharacterKey(kPcBackspace);
  // ASCII and the control characters keep their own value: a gives 97, Ctrl-A gives 1.
  if (code_point < kDelete) return CharacterKey(static_cast<uint8_t>(code_point));
  if (const std::optional<uint8_t> byte = glyphs.UpperByteOf(code_point)) {
    return CharacterKey(*byte);
  }
  return UnmappedKey();
}

void CursesKeyDecoder::Feed(CursesRead read, std::vector<QuorvelCursesKey>& keys) {
  const bool is_character = read.kind == CursesRead::Kind::Character;
  // Means a character only when is_character holds; for a key code it is just ncurses' number, so
  // each use below checks the kind first.
  const auto character = static_cast<char32_t>(read.value);
  switch (state_) {
    case State::Ground:
      break;
    case State::Escape:
      if (is_character && character == kControlSequenceIntroducer) {
        state_ = State::ControlSequence;
        return;
      }
      // Tested before the letters because O is one too: whether this is Alt-O or the start of a
      // sequence depends on the next read.
      if (is_character && character == kSingleShiftThree) {
        state_ = State::SingleShift;
        return;
      }
      if (is_character && IsLetter(character)) {
        keys.push_back(AltKey(character));
        state_ = State::Ground;
        return;
      }
      // The ESC stood alone; what follows it is a key of its own.
      keys.push_back(CharacterKey(static_cast<uint8_t>(kEscape)));
      // Breaks instead of returning, so the current read is still handled below: ESC then 5 gives
      // Esc and 5, and a second ESC gives one Esc and opens a new sequence.
      state_ = State::Ground;
      break;
    case State::ControlSequence:
      // Swallowed without a key: in ESC [ 2 0 0 ~ the three digits stop here and ~ completes a
      // single unmapped key.
      if (IsSequenceByte(read)) return;
      keys.push_back(UnmappedKey());
      state_ = State::Ground;
      // A final character belongs to the sequence and is used up with it.
      if (IsFinal(read)) return;
      break;  // cut off: what ended it is a key of its own
    case State::SingleShift:
      // ESC O P that ncurses left undecoded becomes one unmapped key, not Alt-O and a P.
      if (IsFinal(read)) {
        keys.push_back(UnmappedKey());
        state_ = State::Ground;
        return;
      }
      // No final followed, so the O was typed with Alt; the read that showed this is then handled
      // below.
      keys.push_back(AltKey(kSingleShiftThree));
      state_ = State::Ground;
      break;
  }

  // Between keys.
  switch (read.kind) {
    case CursesRead::Kind::Nothing:
      return;
    case CursesRead::Kind::KeyCode:
      keys.push_back(PcKeyOfCursesCode(read.value));
      return;
    case CursesRead::Kind::Character:
      // No key yet: the next read decides whether this is Esc, Alt with a letter or a sequence.
      // AtRest is false until then, which keeps ReadKeys reading even when its room is full.
      if (character == kEscape) {
        state_ = State::Escape;
        return;
      }
      keys.push_back(PcKeyOfCharacter(character, glyphs_));
      return;
  }
}

}  // namespace quorvel::host::console
