// The signals the console takes over while it runs, and what an ending signal gives
// back before the process ends.
//
// - SIGINT and SIGPIPE are ignored: Ctrl-C at a controlling terminal must not stop the door
//   (it would leave through neither exit and leave the line as it was), nor a reader of
//   redirected output that went away.
// - SIGWINCH, while the screen is shown, only notes that the window changed; the console
//   repaints at its next use (every wait wakes on a signal).
// - The ending signals: SIGTERM and SIGHUP, SIGQUIT, and the crash signals SIGSEGV, SIGBUS,
//   SIGFPE and SIGABRT. Where their action is the default one (the process ends), each
//   first gives the terminal back, its modes as found and the bytes that leave full-screen
//   mode, using only write(2) and tcsetattr(3), which are safe in a signal handler; then
//   it takes its default action (a core dump included). Where something else handles one
//   (the line bindings handle SIGTERM and SIGHUP, and the door then leaves through its own
//   exit, which gives the terminal back) or it is ignored, it is left alone.
// - SIGTSTP is saved and given back, since ncurses installs its own handler for it.
//
// One console at a time holds these; what the handlers read lives in static storage and
// changes only while the ending signals are blocked.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "host/console/terminal_modes.h"

namespace quorvel::host::console {

inline constexpr std::size_t kMaxLeaveBytes = 256;

// The signals that end the process with the terminal given back first.
inline constexpr std::size_t kEndingSignalCount = 7;

// What an ending signal gives back: plain data for the handler.
struct TerminalGiveBack {
  std::array<FoundModes, kMaxConsoleTerminals> modes{};
  std::size_t mode_count = 0;
  // Where and what to write to leave full-screen mode; no descriptor: nothing to write.
  int leave_fd = -1;
  std::array<char, kMaxLeaveBytes> leave{};
  std::size_t leave_length = 0;

  static TerminalGiveBack Of(const TerminalModes& modes);
  // Adds the bytes that leave full-screen mode on `fd`; bytes beyond the room are dropped.
  void SetLeave(int fd, std::string_view bytes);
};

class ConsoleSignals {
 public:
  // Takes the signals as described above (SIGWINCH only when `note_resize`). When another
  // console holds them already, changes nothing and Held() is false.
  explicit ConsoleSignals(bool note_resize);
  ~ConsoleSignals() { Restore(); }
  ConsoleSignals(const ConsoleSignals&) = delete;
  ConsoleSignals& operator=(const ConsoleSignals&) = delete;

  bool Held() const { return held_; }

  // What an ending signal gives back from now on.
  void SetGiveBack(const TerminalGiveBack& give_back);

  // Gives back every disposition as found, except an ending signal's that someone else
  // has taken over since. An ending signal that came meanwhile and was held back takes
  // its action now. Idempotent.
  void Restore();

  // True once after each change of the window's size.
  static bool TakeResize();

 private:
  bool held_ = false;
  bool note_resize_ = false;
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_broken_pipe_ {};
  struct sigaction saved_stop_ {};
  struct sigaction saved_resize_ {};
  std::array<struct sigaction, kEndingSignalCount> saved_ending_{};
  std::array<bool, kEndingSignalCount> took_ending_{};
};

}  // namespace quorvel::host::console
