// The host console: the process's standard input and output. At start it tells from
// isatty(3) whether each is redirected. A terminal on input is put in raw mode and its
// key sequences decoded; a terminal on output shows the screen model, repainted with ANSI
// sequences and the PC's glyphs in UTF-8. Redirected input is read without blocking, a
// small buffer at a time; redirected output is written straight through.
//
// While the console lives, SIGINT and SIGPIPE are ignored: Ctrl-C at a controlling
// terminal must not stop the door (it would skip both exits and leave the line as it
// was), and a reader that went away must not kill it either. Restore() gives back the
// terminal modes and the signal dispositions exactly as found.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "host/console/ansi_key_decoder.h"
#include "host/console/host_console.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos/screen_model.h"
#include "machine/event_source.h"

namespace quorvel::machine {

// Keys decoded ahead of the program; while this many wait, the terminal is not read.
inline constexpr std::size_t kKeyBufferCapacity = 64;
// Redirected input is read this many bytes at a time.
inline constexpr std::size_t kInputChunkBytes = 256;

class StdioConsole final : public HostConsole, public EventSource {
 public:
  // Takes over `input_fd` and `output_fd` (standard input and output unless a test gives
  // others; they stay open and owned by the caller). The waiter and clock must outlive the
  // console. If the terminal's modes cannot be read or set, input is used as it is.
  StdioConsole(PollWaiter& waiter, const MonotonicClock& clock, int input_fd = 0,
               int output_fd = 1);
  ~StdioConsole() override;
  StdioConsole(const StdioConsole&) = delete;
  StdioConsole& operator=(const StdioConsole&) = delete;

  // Gives back the terminal modes and the signal dispositions as found at start and stops
  // watching input. Idempotent.
  void Restore() override;

  bool OutputRedirected() const override { return output_redirected_; }
  bool InputRedirected() const override { return input_redirected_; }
  ScreenModel& Screen() override { return screen_; }
  // Repaints the terminal when the model changed since the last repaint; nothing when
  // output is redirected.
  void Present() override;
  void WriteStandardOutput(std::string_view bytes) override;
  std::optional<Key> TakeKey() override;
  void DiscardKeys() override;
  InputByte ReadInputByte() override;
  // When a lone ESC turns into the Esc key.
  std::optional<Nanos> NextEventTime() const override { return decoder_.Deadline(); }

 private:
  // Reads what input has now, while there is room for it; notes the end of input.
  void Refill();
  // Watches input for readiness exactly while there is room for more and it has not ended.
  void UpdateWatch();
  bool HasRoom() const;
  void WriteAll(std::string_view bytes);

  PollWaiter& waiter_;
  const MonotonicClock& clock_;
  const int input_fd_;
  const int output_fd_;
  const bool input_redirected_;
  const bool output_redirected_;

  ScreenModel screen_;
  std::optional<uint64_t> shown_revision_;

  AnsiKeyDecoder decoder_;
  std::deque<Key> keys_;
  std::array<uint8_t, kInputChunkBytes> input_{};
  std::size_t input_fill_ = 0;
  std::size_t input_next_ = 0;
  bool input_ended_ = false;

  std::optional<termios> saved_modes_;
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_broken_pipe_ {};
  bool restored_ = false;
};

}  // namespace quorvel::machine
