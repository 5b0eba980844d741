// The door's local screen and keyboard operations. Whether standard input and output were
// redirected is the console's, fixed at start; it decides for the whole run whether the
// screen and keyboard or standard output and input are used. None of these fails.
#pragma once

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/waiter.h"
#include "runtime/text.h"

namespace quorvel::rt {

class LocalConsole {
 public:
  // The clock is part of the console's wiring, but no operation here measures time: every
  // wait sleeps in the waiter until input may have arrived, or until a signal comes (the
  // console may then give a key that no input brought: the Ctrl-Break that ends a wait
  // once the run is asked to end).
  LocalConsole(machine::Console& console, machine::Waiter& waiter, machine::MonotonicClock& clock);

  // Prints `text` and a line end on the screen at the cursor: first a line end when the
  // cursor is not in column 1 and the text does not fit in the rest of the row; bytes wrap
  // at the right edge; a CR in the text acts as a line end; the print region scrolls at
  // its bottom row. With standard output redirected: the bytes and CR LF go there instead.
  void ScreenLine(const Text& text);

  // Blanks the screen and puts the cursor at row 1, column 1, redirected output or not.
  void ClearScreen();

  // Sleeps until a key comes and gives it as one byte: its character, or byte 0 for a key
  // without one and for Ctrl-Break; unmapped keys are passed over. With standard input
  // redirected: its next byte, sleeping until one arrives; byte 0 at once when the input
  // is exhausted.
  Text WaitKey();

  // Never waits. The next key as the empty text (none waiting), one byte (a character) or
  // byte 0 and the key code (a key without a character); unmapped keys and Ctrl-Break are
  // taken and passed over. With standard input redirected: one byte if one is there now,
  // else (nothing yet, or the input exhausted) the empty text.
  Text PollKey();

  machine::Console& Device() { return console_; }

 private:
  void SleepForInput();

  machine::Console& console_;
  machine::Waiter& waiter_;
  // A redirected line with its line end, kept from line to line so that its storage is
  // reused: printing a line allocates nothing.
  Text redirected_line_;
};

}  // namespace quorvel::rt
