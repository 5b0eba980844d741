// The plain console: the process's standard input and output when ncurses cannot drive
// the terminal (a type it does not know) or neither is a terminal. At start it tells from
// isatty(3) whether each is redirected. A terminal on input has its key sequences decoded;
// a terminal on output shows the screen model, repainted with ANSI sequences and the PC's
// glyphs in UTF-8, and keeps the final screen when the console ends. Redirected input is
// read without blocking, a small buffer at a time; redirected output is written in
// batches (BufferedOutput).
//
// It is built from the same parts as the curses console: the terminals are held through
// the terminal facility in its Keys raw mode (which registers their modes, so a signal
// that ends the process gives the terminal back first), and standard input, keyboard or
// not, is read by RedirectedInput. Restore() gives the terminals back exactly as found.
// The signals are the program's signal plan's: the console changes no disposition.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "host/console/ansi_key_decoder.h"
#include "host/console/buffered_output.h"
#include "host/console/host_console.h"
#include "host/console/redirected_input.h"
#include "host/poll_waiter.h"
#include "host/terminal.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos/screen_model.h"
#include "machine/event_source.h"

namespace quorvel::host::console {

// Keys decoded ahead of the program; while this many wait, the terminal is not read.
inline constexpr std::size_t kKeyBufferCapacity = 64;

class StdioConsole final : public HostConsole, public machine::EventSource {
 public:
  // Takes over `input_fd` and `output_fd` (standard input and output unless a test gives
  // others; they stay open and owned by the caller). The waiter and clock must outlive the
  // console. If the terminal's modes cannot be read or set, it is used as it is.
  StdioConsole(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd = 0,
               int output_fd = 1);
  ~StdioConsole() override;
  StdioConsole(const StdioConsole&) = delete;
  StdioConsole& operator=(const StdioConsole&) = delete;

  // Leaves the final screen on the terminal (its last frame, the cursor on the line below
  // its last written row), gives the terminals back as found at start and stops reading
  // input. Idempotent.
  void Restore() override;
  // True once a read of the terminal has found it hung up (or a hang-up signal came).
  bool KeyboardEnded() const override { return keyboard_ended_; }

  bool OutputRedirected() const override { return output_redirected_; }
  bool InputRedirected() const override { return input_redirected_; }
  machine::dos::ScreenModel& Screen() override { return screen_; }
  // Repaints the terminal when the model changed since the last repaint; nothing when
  // output is redirected.
  void Present() override;
  void WriteStandardOutput(std::string_view bytes) override;
  // The next key typed; nothing when none waits.
  std::optional<machine::Key> TakeKey() override;
  void DiscardKeys() override;
  machine::InputByte ReadInputByte() override;
  // When a lone ESC turns into the Esc key.
  std::optional<machine::Nanos> NextEventTime() const override { return decoder_.Deadline(); }

 private:
  // Decodes what the keyboard has now into the key queue, while there is room.
  void ReadKeys();
  void LeaveFinalScreen();

  PollWaiter& waiter_;
  const machine::MonotonicClock& clock_;
  const int output_fd_;
  const bool input_redirected_;
  const bool output_redirected_;

  HeldTerminals modes_;
  RedirectedInput input_;
  BufferedOutput redirected_output_;

  machine::dos::ScreenModel screen_;
  std::optional<uint64_t> shown_revision_;

  AnsiKeyDecoder decoder_;
  std::deque<machine::Key> keys_;
  bool keyboard_ended_ = false;
  bool restored_ = false;
};

}  // namespace quorvel::host::console
