// One ncurses session on a terminal, in the curses module. It is started with newterm(3)
// on the console's own descriptors rather than with initscr(3), so that standard input and
// output can each be redirected on their own, and ended with endwin(3). It draws frames of
// the PC's character set and reads the keyboard; nothing outside the module calls ncurses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/console/curses_glyphs.h"
#include "host/console/curses_key_decoder.h"
#include "host/console/curses_module.h"

namespace quorvel::host::console {

class CursesScreen {
 public:
  // Starts ncurses drawing on `output_fd` and reading keys from `input_fd` (-1: no
  // keyboard, keys are never read), for `terminal_type` (null or empty: the process's
  // TERM), showing each byte as `glyphs` has it. Both descriptors stay the caller's.
  // Nothing when ncurses cannot start there; then nothing was written to the terminal.
  static std::unique_ptr<CursesScreen> Start(int output_fd, int input_fd, const char* terminal_type,
                                             const PcGlyphs& glyphs);

  // True when ncurses knows `terminal_type` (null or empty: TERM) well enough to place the
  // cursor on the terminal at `fd`. Writes nothing and leaves no session behind.
  static bool CanDrive(int fd, const char* terminal_type);

  ~CursesScreen();
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  // Ends the session: the terminal leaves full-screen mode. Idempotent.
  void End();

  // The bytes that leave full-screen mode as End does (normal attributes, the cursor shown,
  // the keypad back in its normal mode, the alternate screen left), for a signal handler
  // that may not call ncurses.
  std::string LeaveBytes() const;

  // Draws the part of `frame` that fits the terminal from its top-left corner, and puts
  // the cursor where the frame has it (on the terminal's last row or column when it lies
  // beyond). `everything` sends every cell again instead of only the changes.
  void Draw(const QuorvelCursesFrame& frame, bool everything);

  // Takes the terminal's current window size; true when it changed. A window of no size
  // (a terminal that does not tell) keeps the size ncurses had.
  bool FollowWindowSize();

  // One read of the keyboard that never waits beyond ncurses' short wait for the rest of
  // an escape sequence.
  CursesRead ReadKey();

 private:
  struct Session;
  explicit CursesScreen(std::unique_ptr<Session> session);

  std::unique_ptr<Session> session_;
};

}  // namespace quorvel::host::console
