// The program's side of one ncurses session in the curses module (curses_module.h): it
// starts and ends the session through the module's table, hands the screen model over as a
// frame of plain cells and turns the module's keys into the PC's keys. It holds no ncurses
// state of its own; the module must stay loaded while a session lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/console/curses_module.h"
#include "machine/console.h"
#include "machine/dos/screen_model.h"

namespace quorvel::host::console {

class CursesSession {
 public:
  // Starts a session of `module` drawing on `output_fd` and reading keys from `input_fd`
  // (-1: no keyboard), for `terminal_type` (empty: the process's TERM), with the PC
  // character set's glyphs. Both descriptors stay the caller's. Nothing when ncurses cannot
  // start there; then nothing was written to the terminal.
  static std::unique_ptr<CursesSession> Start(const QuorvelCursesModule& module, int output_fd, int input_fd,
                                              const std::string& terminal_type);

  ~CursesSession() { End(); }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  // Ends the session: the terminal leaves full-screen mode. Idempotent; every other call
  // does nothing afterwards.
  void End();

  // The bytes that leave full-screen mode as End does, for a signal handler that may not
  // call ncurses; empty once ended or when the module cannot tell them.
  std::string LeaveBytes() const;

  // Draws the part of `screen` that fits the terminal and puts the cursor where the model
  // has it; `everything` sends every cell again instead of only the changes. False when
  // the module could not draw it (the terminal may show part of it) or the session ended.
  bool Draw(const machine::dos::ScreenModel& screen, bool everything);

  // Takes the terminal's current window size; true when it changed.
  bool FollowWindowSize();

  // Appends to `keys` what the keyboard holds now, decoded, at most `room` keys; what the
  // module decodes beyond the room (it finishes a sequence half read) it keeps for the
  // next call. A key of a kind the program does not know comes as unmapped.
  void ReadKeys(std::size_t room, std::deque<machine::Key>& keys);

 private:
  CursesSession(const QuorvelCursesModule& module, QuorvelCursesSession* session)
      : module_(module), session_(session) {}

  const QuorvelCursesModule& module_;
  QuorvelCursesSession* session_;
  // The screen model's cells as the frame hands them over, row by row.
  std::array<uint8_t, machine::dos::kScreenRows * machine::dos::kScreenColumns> cells_{};
  // What one read of the keyboard brings, kept so that a read allocates nothing once grown.
  std::vector<QuorvelCursesKey> read_;
};

}  // namespace quorvel::host::console
