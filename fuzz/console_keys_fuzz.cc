// The local keyboard's two decoders fed any keyboard input: the plain one the bytes a
// terminal sends (host/console/ansi_key_decoder.h), the curses one what ncurses reads
// (host/console/curses_key_decoder.h: its characters, its key codes and its "nothing more
// waits"), which runs without a terminal.
//
// The input is a run of tokens, and at the end of each the decoder is between keys, so
// the keys are each token's in turn. A known key gives its PC key by an independent table:
// a terminal's sequences for the function, cursor and editing keys (plain), ncurses' key
// codes (curses); a typed character gives its byte (DEL the PC's Backspace 8; under curses
// NUL Ctrl-@, the code 3, and a character of the upper half of the PC set that set's byte,
// any other character above 7Fh no key of the PC's); ESC alone, once the grace time is
// over or nothing more waits, the Esc key; under curses ESC and a letter Alt with that
// letter, the scan code of its place on the keyboard (Alt-O with nothing after it, as ESC O
// also begins a key's sequence). Any other input, once the grace
// time is over or nothing more waits, gives what it gives alone on a fresh decoder, so an
// unknown sequence never spoils the keys after it. For such input: no more keys than bytes
// or reads; no key the decoder does not give (Ctrl-Break) and no key code outside the PC's;
// input holding no ESC is one key per byte or read, its own; and what cannot be part of a
// sequence (a byte or character outside 20h-7Eh, under curses also a key code or nothing
// more waiting) cuts the sequence in progress off and counts as itself: the keys are those
// of the input before it, settled, then those of the input from it on. The plain decoder's
// deadline is its ESC's time and the grace time while a sequence is in progress and none
// between keys, and nothing is settled before it.
//
// Input layout: a byte whose bit 0 chooses the curses decoder, then tokens. A token is a
// byte whose low two bits are its kind and the rest its argument n: 0, the known key n of
// the table; 1, a typed character, its byte next (plain: ESC alone when it is ESC; curses:
// a byte above 7Fh is the PC set's character of that byte); 2, a pause (plain), ESC and a
// letter, the next byte choosing it (curses); 3, n bytes of any input (plain) or n reads
// (curses, each a kind byte, bits 0-1: a byte's character, a code point of the next three
// bytes, a key code of the next two, nothing more waiting, and its bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/console/ansi_key_decoder.h"
#include "host/console/cp437.h"
#include "host/console/curses_glyphs.h"
#include "host/console/curses_key_decoder.h"
#include "machine/console.h"

// Last: it defines macros of common names; only its key codes are used.
#include <curses.h>

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using host::console::CursesRead;
using machine::Key;
using Keys = std::vector<Key>;

constexpr uint8_t kCursesFlag = 1 << 0;
constexpr int kKindBits = 2;
constexpr uint8_t kKindMask = 0x03;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kPcBackspace = 8;
constexpr uint8_t kCtrlAtCode = 3;
constexpr uint8_t kFirstUpperByte = 0x80;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr machine::Nanos kByteGap = std::chrono::microseconds(100);

// The PC keyboard's codes of the keys without a character.
enum PcCode : uint8_t {
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPageDown = 81,
  kInsert = 82, kDelete = 83, kF11 = 133, kF12 = 134, kBackTab = 15,
};

// Alt with a letter gives the scan code of the letter's key: its row's first code and its
// place in the row (Q 16, A 30, Z 44).
uint8_t AltCode(char letter) {
  constexpr std::array<std::pair<std::string_view, uint8_t>, 3> kRows{{{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30},
                                                                       {"ZXCVBNM", 44}}};
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  for (const auto& [row, first] : kRows) {
    const size_t place = row.find(upper);
    if (place != std::string_view::npos) return static_cast<uint8_t>(first + place);
  }
  Check(false);
  return 0;
}

bool IsPcCode(uint8_t code) {
  if ((code >= kF1 && code <= kF10) || code == kF11 || code == kF12 || code == kCtrlAtCode || code == kBackTab) {
    return true;
  }
  for (const uint8_t key : {kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kInsert, kDelete}) {
    if (code == key) return true;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (code == AltCode(letter)) return true;
  }
  return false;
}

// What a terminal sends for a key, as the xterm, VT220, rxvt and Linux consoles do.
struct TerminalKey {
  std::string_view bytes;
  uint8_t code;
};
constexpr TerminalKey kTerminalKeys[] = {
    {"\x1b[A", kUp},       {"\x1b[B", kDown},     {"\x1b[C", kRight},    {"\x1b[D", kLeft},
    {"\x1bOA", kUp},       {"\x1bOB", kDown},     {"\x1bOC", kRight},    {"\x1bOD", kLeft},
    {"\x1b[H", kHome},     {"\x1b[F", kEnd},      {"\x1bOH", kHome},     {"\x1bOF", kEnd},
    {"\x1b[1~", kHome},    {"\x1b[2~", kInsert},  {"\x1b[3~", kDelete},  {"\x1b[4~", kEnd},
    {"\x1b[5~", kPageUp},  {"\x1b[6~", kPageDown}, {"\x1b[7~", kHome},   {"\x1b[8~", kEnd},
    {"\x1bOP", kF1},       {"\x1bOQ", kF2},       {"\x1bOR", kF3},       {"\x1bOS", kF4},
    {"\x1b[P", kF1},       {"\x1b[Q", kF2},       {"\x1b[R", kF3},       {"\x1b[S", kF4},
    {"\x1b[11~", kF1},     {"\x1b[12~", kF2},     {"\x1b[13~", kF3},     {"\x1b[14~", kF4},
    {"\x1b[15~", kF5},     {"\x1b[17~", kF6},     {"\x1b[18~", kF7},     {"\x1b[19~", kF8},
    {"\x1b[20~", kF9},     {"\x1b[21~", kF10},    {"\x1b[23~", kF11},    {"\x1b[24~", kF12},
    {"\x1b[[A", kF1},      {"\x1b[[B", kF2},      {"\x1b[[C", kF3},      {"\x1b[[D", kF4},
    {"\x1b[[E", kF5},      {"\x1b[1;1A", kUp},    {"\x1b[;1H", kHome},   {"\x1b[3;1~", kDelete},
};

// ncurses' codes of the keys the PC has.
struct CursesKey {
  int code;
  Key key;
};
const CursesKey kCursesKeys[] = {
    {KEY_F(1), Key::OfCode(kF1)},         {KEY_F(2), Key::OfCode(kF2)},        {KEY_F(3), Key::OfCode(kF3)},
    {KEY_F(4), Key::OfCode(kF4)},         {KEY_F(5), Key::OfCode(kF5)},        {KEY_F(6), Key::OfCode(kF6)},
    {KEY_F(7), Key::OfCode(kF7)},         {KEY_F(8), Key::OfCode(kF8)},        {KEY_F(9), Key::OfCode(kF9)},
    {KEY_F(10), Key::OfCode(kF10)},       {KEY_F(11), Key::OfCode(kF11)},      {KEY_F(12), Key::OfCode(kF12)},
    {KEY_HOME, Key::OfCode(kHome)},       {KEY_A1, Key::OfCode(kHome)},        {KEY_UP, Key::OfCode(kUp)},
    {KEY_PPAGE, Key::OfCode(kPageUp)},    {KEY_A3, Key::OfCode(kPageUp)},      {KEY_LEFT, Key::OfCode(kLeft)},
    {KEY_RIGHT, Key::OfCode(kRight)},     {KEY_END, Key::OfCode(kEnd)},        {KEY_C1, Key::OfCode(kEnd)},
    {KEY_DOWN, Key::OfCode(kDown)},       {KEY_NPAGE, Key::OfCode(kPageDown)}, {KEY_C3, Key::OfCode(kPageDown)},
    {KEY_IC, Key::OfCode(kInsert)},       {KEY_DC, Key::OfCode(kDelete)},      {KEY_BTAB, Key::OfCode(kBackTab)},
    {KEY_BACKSPACE, Key::OfCharacter(kPcBackspace)}, {KEY_ENTER, Key::OfCharacter('\r')},
    // Keys without a PC form.
    {KEY_F(13), Key::OfUnmapped()},       {KEY_RESIZE, Key::OfUnmapped()},     {KEY_MOUSE, Key::OfUnmapped()},
    {KEY_B2, Key::OfUnmapped()},          {KEY_SLEFT, Key::OfUnmapped()},
};

// The key of a byte typed between keys, other than ESC.
Key OfByte(uint8_t byte) { return Key::OfCharacter(byte == kDel ? kPcBackspace : byte); }

bool Holds(const Keys& keys, Key::Kind kind) {
  for (const Key& key : keys) {
    if (key.kind == kind) return true;
  }
  return false;
}

// What every key of any input must be.
void CheckKeysOfAnyInput(const Keys& keys, size_t pieces) {
  Check(keys.size() <= pieces && (pieces == 0 || !keys.empty()));
  Check(!Holds(keys, Key::Kind::CtrlBreak));
  for (const Key& key : keys) {
    if (key.kind == Key::Kind::NoCharacter) Check(IsPcCode(key.value));
    if (key.kind == Key::Kind::Unmapped) Check(key.value == 0);
  }
}

// A token's kind and its argument n, taken off `input`.
struct Token {
  int kind;
  size_t n;
};
Token TakeToken(std::string_view& input) {
  const auto token = static_cast<uint8_t>(input[0]);
  input.remove_prefix(1);
  return {token & kKindMask, static_cast<size_t>(token >> kKindBits)};
}

Keys Appended(Keys keys, const Keys& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// --- The plain decoder ---------------------------------------------------------------------

class PlainKeyboard {
 public:
  // Feeds `bytes`, each a little after the one before.
  void Type(std::string_view bytes) {
    for (const char c : bytes) {
      const auto deadline_before = decoder_.Deadline();
      decoder_.Feed(static_cast<uint8_t>(c), now_, keys_);
      // An ESC begins a sequence; a sequence keeps its ESC's deadline, and nothing else
      // begins one.
      if (static_cast<uint8_t>(c) == kEsc) {
        Check(decoder_.Deadline() == now_ + host::console::kEscapeGrace);
      } else if (decoder_.Deadline()) {
        Check(decoder_.Deadline() == deadline_before);
      }
      if (const auto deadline = decoder_.Deadline()) {
        // Nothing is settled before the grace time is over.
        const size_t before = keys_.size();
        decoder_.Expire(*deadline - machine::Nanos(1), keys_);
        Check(keys_.size() == before && decoder_.Deadline() == deadline);
      }
      now_ += kByteGap;
    }
  }
  // Waits out the grace time: the decoder is then between keys.
  void Pause() {
    if (const auto deadline = decoder_.Deadline()) now_ = *deadline;
    decoder_.Expire(now_, keys_);
    Check(!decoder_.Deadline());
    now_ += kByteGap;
  }
  const Keys& TakenKeys() const { return keys_; }

 private:
  host::console::AnsiKeyDecoder decoder_;
  machine::Nanos now_{0};
  Keys keys_;
};

Keys PlainKeysAlone(std::string_view bytes) {
  PlainKeyboard keyboard;
  keyboard.Type(bytes);
  keyboard.Pause();
  return keyboard.TakenKeys();
}

bool OutsideSequences(uint8_t byte) { return byte < 0x20 || byte > 0x7E; }

void CheckPlainInput(std::string_view bytes) {
  const Keys keys = PlainKeysAlone(bytes);
  CheckKeysOfAnyInput(keys, bytes.size());
  if (bytes.find(static_cast<char>(kEsc)) == std::string_view::npos) {
    Keys own;
    for (const char c : bytes) own.push_back(OfByte(static_cast<uint8_t>(c)));
    Check(keys == own);
  }
  for (size_t at = 1; at < bytes.size(); ++at) {
    if (!OutsideSequences(static_cast<uint8_t>(bytes[at]))) continue;
    Check(keys == Appended(PlainKeysAlone(bytes.substr(0, at)), PlainKeysAlone(bytes.substr(at))));
  }
}

void RunPlain(std::string_view input) {
  PlainKeyboard keyboard;
  Keys expected;
  while (!input.empty()) {
    const auto [kind, n] = TakeToken(input);
    switch (kind) {
      case 0: {
        const TerminalKey& key = kTerminalKeys[n % std::size(kTerminalKeys)];
        keyboard.Type(key.bytes);
        expected.push_back(Key::OfCode(key.code));
        break;
      }
      case 1: {
        if (input.empty()) break;
        const auto byte = static_cast<uint8_t>(input[0]);
        keyboard.Type(input.substr(0, 1));
        input.remove_prefix(1);
        if (byte == kEsc) keyboard.Pause();
        expected.push_back(byte == kEsc ? Key::OfCharacter(kEsc) : OfByte(byte));
        break;
      }
      case 2:
        keyboard.Pause();
        break;
      case 3: {
        const std::string_view bytes = input.substr(0, n);
        input.remove_prefix(bytes.size());
        keyboard.Type(bytes);
        keyboard.Pause();
        CheckPlainInput(bytes);
        expected = Appended(expected, PlainKeysAlone(bytes));
        break;
      }
    }
    keyboard.Pause();
    Check(keyboard.TakenKeys() == expected);
  }
}

// --- The curses decoder --------------------------------------------------------------------

const host::console::PcGlyphs& Glyphs() {
  static const host::console::PcGlyphs glyphs(host::console::kCp437CodePoints.data());
  return glyphs;
}

Key KeyOf(const QuorvelCursesKey& key) {
  switch (key.kind) {
    case QUORVEL_CURSES_KEY_CHARACTER: return Key::OfCharacter(static_cast<uint8_t>(key.value));
    case QUORVEL_CURSES_KEY_NO_CHARACTER: return Key::OfCode(static_cast<uint8_t>(key.value));
    case QUORVEL_CURSES_KEY_UNMAPPED: break;
  }
  Check(key.kind == QUORVEL_CURSES_KEY_UNMAPPED && key.value == 0);
  return Key::OfUnmapped();
}

using Reads = std::vector<CursesRead>;

// The keys of `reads`, then of nothing more waiting, on a fresh decoder.
Keys CursesKeysAlone(const Reads& reads) {
  host::console::CursesKeyDecoder decoder(Glyphs());
  std::vector<QuorvelCursesKey> keys;
  for (const CursesRead& read : reads) decoder.Feed(read, keys);
  decoder.Feed(CursesRead::OfNothing(), keys);
  Check(decoder.AtRest());
  Keys out;
  for (const QuorvelCursesKey& key : keys) out.push_back(KeyOf(key));
  return out;
}

bool IsCharacter(const CursesRead& read, uint32_t code_point) {
  return read.kind == CursesRead::Kind::Character && static_cast<uint32_t>(read.value) == code_point;
}

// The key of a character typed between keys, other than ESC.
void CheckCharacterKey(uint32_t code_point, const Key& key) {
  if (code_point == 0) {
    Check(key == Key::OfCode(kCtrlAtCode));
  } else if (code_point < kFirstUpperByte) {
    Check(key == OfByte(static_cast<uint8_t>(code_point)));
  } else if (key.kind == Key::Kind::Character) {
    Check(key.value >= kFirstUpperByte && Glyphs().CodePoint(key.value) == code_point);
  } else {
    Check(key == Key::OfUnmapped());
    for (int byte = kFirstUpperByte; byte <= 0xFF; ++byte) Check(Glyphs().CodePoint(static_cast<uint8_t>(byte)) != code_point);
  }
}

bool CutsOff(const CursesRead& read) {
  return read.kind != CursesRead::Kind::Character || read.value < 0x20 || read.value > 0x7E;
}

void CheckCursesInput(const Reads& reads) {
  const Keys keys = CursesKeysAlone(reads);
  bool escapes = false;
  size_t pieces = 0;
  for (const CursesRead& read : reads) {
    escapes = escapes || IsCharacter(read, kEsc);
    if (read.kind != CursesRead::Kind::Nothing) ++pieces;
  }
  CheckKeysOfAnyInput(keys, pieces);
  if (!escapes) {
    Check(keys.size() == pieces);
    size_t at = 0;
    for (const CursesRead& read : reads) {
      if (read.kind == CursesRead::Kind::Character) CheckCharacterKey(static_cast<uint32_t>(read.value), keys[at]);
      if (read.kind != CursesRead::Kind::Nothing) ++at;
    }
  }
  for (size_t at = 1; at < reads.size(); ++at) {
    if (!CutsOff(reads[at])) continue;
    const Reads before(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(at));
    const Reads after(reads.begin() + static_cast<std::ptrdiff_t>(at), reads.end());
    Check(keys == Appended(CursesKeysAlone(before), CursesKeysAlone(after)));
  }
}

// One read of any input, taken off `input`.
CursesRead TakeRead(std::string_view& input) {
  const auto kind = static_cast<uint8_t>(input[0]) & kKindMask;
  input.remove_prefix(1);
  const size_t length = kind == 0 ? 1 : kind == 1 ? 3 : kind == 2 ? 2 : 0;
  if (input.size() < length) {
    input = {};
    return CursesRead::OfNothing();
  }
  uint32_t value = 0;
  for (size_t k = 0; k < length; ++k) value = value << 8 | static_cast<uint8_t>(input[k]);
  input.remove_prefix(length);
  switch (kind) {
    case 0:
    case 1: return CursesRead::OfCharacter(static_cast<char32_t>(value % (kLastCodePoint + 1)));
    case 2: return CursesRead::OfKeyCode(KEY_MIN + static_cast<int>(value % (KEY_MAX - KEY_MIN + 1)));
    default: return CursesRead::OfNothing();
  }
}

void RunCurses(std::string_view input) {
  Reads reads;
  Keys expected;
  while (!input.empty()) {
    const auto [kind, n] = TakeToken(input);
    switch (kind) {
      case 0: {
        const CursesKey& key = kCursesKeys[n % std::size(kCursesKeys)];
        reads.push_back(CursesRead::OfKeyCode(key.code));
        expected.push_back(key.key);
        break;
      }
      case 1: {
        if (input.empty()) break;
        const auto byte = static_cast<uint8_t>(input[0]);
        input.remove_prefix(1);
        const uint32_t code_point = byte < kFirstUpperByte ? byte : Glyphs().CodePoint(byte);
        reads.push_back(CursesRead::OfCharacter(code_point));
        if (byte == kEsc) {
          reads.push_back(CursesRead::OfNothing());
          expected.push_back(Key::OfCharacter(kEsc));
        } else {
          expected.push_back(byte < kFirstUpperByte ? (byte == 0 ? Key::OfCode(kCtrlAtCode) : OfByte(byte))
                                                    : Key::OfCharacter(byte));
        }
        break;
      }
      case 2: {
        if (input.empty()) break;
        constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const char letter = kLetters[static_cast<uint8_t>(input[0]) % kLetters.size()];
        input.remove_prefix(1);
        reads.push_back(CursesRead::OfCharacter(kEsc));
        reads.push_back(CursesRead::OfCharacter(static_cast<char32_t>(letter)));
        // ESC O is also how a key's sequence begins: Alt-O is it with nothing after it.
        if (letter == 'O') reads.push_back(CursesRead::OfNothing());
        expected.push_back(Key::OfCode(AltCode(letter)));
        break;
      }
      case 3: {
        Reads any;
        for (size_t k = 0; k < n && !input.empty(); ++k) any.push_back(TakeRead(input));
        CheckCursesInput(any);
        reads.insert(reads.end(), any.begin(), any.end());
        reads.push_back(CursesRead::OfNothing());
        expected = Appended(expected, CursesKeysAlone(any));
        break;
      }
    }
  }
  Check(CursesKeysAlone(reads) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & kCursesFlag) != 0) {
    RunCurses(input);
  } else {
    RunPlain(input);
  }
  return 0;
}
