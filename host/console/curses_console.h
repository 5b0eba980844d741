// The local console when standard input or standard output (or both) is a terminal. The
// screen model is shown through ncursesw, 80 columns by 25 rows from the terminal's
// top-left corner (a smaller terminal shows what fits), the cursor where the model has it,
// repainted after each change and after the window's size changes. Keys are decoded by
// ncurses and given in the PC's form. A side that is redirected follows the redirected
// rules: output to its descriptor in batches (BufferedOutput), input read byte by byte.
// ncurses itself is in the curses module (curses_module.h), reached only through an
// ncurses session (CursesSession); the console's other parts are the program's own.
//
// The terminal is held through the terminal facility and put in its Keys raw mode at once,
// so that nothing typed is echoed; ncurses itself starts at the first use of the screen or
// the keyboard, so that a run that fails before showing anything leaves the screen alone.
// Restore() gives everything back as found: the terminal leaves full-screen mode, it is
// given back, SIGTSTP's disposition (which ncurses takes) and the locale's character type
// too. The door's final screen (the screen model's rows up to the
// last written one: "Carrier is lost.", a port message, the fatal report) is then written
// on the terminal's normal screen, where it stays for the sysop to read, as it stayed on
// the PC's display.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/console/buffered_output.h"
#include "host/console/console_signals.h"
#include "host/console/curses_module.h"
#include "host/console/curses_session.h"
#include "host/console/host_console.h"
#include "host/console/redirected_input.h"
#include "host/poll_waiter.h"
#include "host/terminal.h"
#include "machine/clock.h"
#include "machine/dos/screen_model.h"
#include "machine/event_source.h"

namespace quorvel::host::console {

// Keys decoded ahead of the program; while this many wait, the keyboard is not read.
inline constexpr std::size_t kCursesKeyCapacity = 64;

struct CursesConsoleOptions {
  int input_fd = 0;
  int output_fd = 1;
  // The terminal's type; empty: the process's TERM.
  std::string terminal_type;
};

class CursesConsole final : public HostConsole, public machine::EventSource {
 public:
  // Takes over the descriptors (they stay the caller's), to run ncurses through `module`.
  // The module's table, the waiter and the clock must outlive the console. A terminal
  // whose modes cannot be set is used as it is; when ncurses cannot start, the screen is
  // not shown and no key comes.
  CursesConsole(const QuorvelCursesModule& module, PollWaiter& waiter, const machine::MonotonicClock& clock,
                CursesConsoleOptions options = {});
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  void Restore() override;
  // True once the keyboard's terminal has hung up.
  bool KeyboardEnded() const override { return keyboard_ended_; }

  bool OutputRedirected() const override { return output_redirected_; }
  bool InputRedirected() const override { return input_redirected_; }
  machine::dos::ScreenModel& Screen() override { return screen_; }
  // Repaints when the model or the window changed since the last repaint; nothing when
  // output is redirected.
  void Present() override;
  void WriteStandardOutput(std::string_view bytes) override;
  // The next key typed; nothing when none waits.
  std::optional<machine::Key> TakeKey() override;
  void DiscardKeys() override;
  machine::InputByte ReadInputByte() override;
  // Now, while keys or input bytes already read wait to be taken.
  std::optional<machine::Nanos> NextEventTime() const override;

 private:
  // Starts ncurses once; true while it runs.
  bool StartCurses();
  // Repaints what changed, everything after a change of the window's size.
  void Repaint();
  // Reads what the keyboard has now into the key queue.
  void ReadKeys();
  // Whether CR, LF, TAB, BS and BEL act as on a terminal (standard output's bytes) or
  // show as the PC's glyphs (the screen model's cells).
  enum class Controls : uint8_t { Act, AsGlyphs };
  // Writes bytes of the PC set to the terminal's normal screen in the locale's characters.
  void WriteToNormalScreen(std::string_view bytes, Controls controls);
  // Writes the final screen's rows on the normal screen.
  void LeaveFinalScreen();
  void SwitchLocale();
  void PutBackLocale();

  const QuorvelCursesModule& module_;
  PollWaiter& waiter_;
  const machine::MonotonicClock& clock_;
  const int input_fd_;
  const int output_fd_;
  const std::string terminal_type_;
  const bool input_redirected_;
  const bool output_redirected_;

  HeldTerminals modes_;
  KeptStopDisposition stop_disposition_;
  BufferedOutput redirected_output_;
  std::unique_ptr<RedirectedInput> redirected_input_;

  machine::dos::ScreenModel screen_;
  std::unique_ptr<CursesSession> curses_;
  bool curses_failed_ = false;
  std::optional<uint64_t> shown_revision_;
  bool repaint_everything_ = true;
  // The terminal opened for ncurses' output when standard output is redirected.
  int keyboard_terminal_fd_ = -1;

  std::deque<machine::Key> keys_;
  bool keyboard_ended_ = false;

  std::optional<std::string> found_locale_;
  bool restored_ = false;
};

}  // namespace quorvel::host::console
