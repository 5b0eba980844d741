// Turns what ncurses reads from the keyboard into PC keys. ncurses decodes the terminal's
// function, cursor and editing key sequences into its key codes; this maps those codes and
// the typed characters to the PC's form, and settles what ncurses leaves as plain ESC
// bytes: ESC alone is the Esc key, ESC and a letter is Alt with that letter, and a control
// sequence ncurses does not know is one unmapped key rather than a burst of characters.
// The keys come in the module boundary's form (curses_module.h); the program turns them
// into its own.
#pragma once

#include <cstdint>
#include <vector>

#include "host/console/curses_glyphs.h"
#include "host/console/curses_module.h"

namespace quorvel::host::console {

// One read of ncurses' key input, in nodelay mode.
struct CursesRead {
  enum class Kind : uint8_t {
    Character,  // `value` is the character's code point
    KeyCode,    // `value` is ncurses' code of a decoded key (KEY_F(1), KEY_UP, ...)
    Nothing,    // nothing waits: what arrived together has all been read
  };
  Kind kind = Kind::Nothing;
  int32_t value = 0;

  static constexpr CursesRead OfCharacter(char32_t code_point) {
    return CursesRead{Kind::Character, static_cast<int32_t>(code_point)};
  }
  static constexpr CursesRead OfKeyCode(int code) { return CursesRead{Kind::KeyCode, code}; }
  static constexpr CursesRead OfNothing() { return CursesRead{}; }
};

// The PC key of an ncurses key code; unmapped for a key without a PC form (the resize
// notice among them).
QuorvelCursesKey PcKeyOfCursesCode(int code);

// The PC key of a typed character: its byte (DEL, which terminals send for Backspace, as
// the PC's Backspace 8; a character of the upper half of the PC set, as `glyphs` has it,
// as its byte there); Ctrl-@ as its key code; unmapped for a character the PC set does not
// have.
QuorvelCursesKey PcKeyOfCharacter(char32_t code_point, const PcGlyphs& glyphs);

class CursesKeyDecoder {
 public:
  // Decodes typed characters by `glyphs`, which must outlive the decoder.
  explicit CursesKeyDecoder(const PcGlyphs& glyphs) : glyphs_(glyphs) {}

  // Takes one read and appends each PC key it completes to `keys`. A read of nothing ends
  // what arrived together and settles a sequence in progress.
  void Feed(CursesRead read, std::vector<QuorvelCursesKey>& keys);
  // True between keys, when no ESC sequence is in progress.
  bool AtRest() const { return state_ == State::Ground; }

 private:
  enum class State : uint8_t {
    Ground,           // between keys
    Escape,           // after ESC
    ControlSequence,  // after ESC [: parameters up to a final character
    SingleShift,      // after ESC O: one final character, or Alt-O when none follows
  };

  const PcGlyphs& glyphs_;
  State state_ = State::Ground;
};

}  // namespace quorvel::host::console
