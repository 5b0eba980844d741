// The caller on standard input and output, for boards that run doors on a pseudo-terminal
// or hand them a socket as their standard streams. A terminal there is put in raw mode
// with signals off (Ctrl-C is a byte from the caller) and given back as found at the end.
// The descriptors are shared with the board: they are never switched to non-blocking mode
// and never closed; reads and writes happen only when poll(2) says they will not block.
//
// Carrier is present until input ends, a write fails or the line is hung up. Dropping DTR
// hangs up: a socket is shut down; on a terminal or pipe nothing more is read or written,
// and the board sees the end when the program ends.
#pragma once

#include <termios.h>

#include <optional>

#include "host/lines/stream_line.h"

namespace quorvel::host::lines {

class StdioLine final : public StreamLine {
 public:
  StdioLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd = 0, int output_fd = 1);
  ~StdioLine() override;

  // Gives back the terminal modes found at start. Idempotent; also done at destruction.
  void Restore();

 private:
  IoResult ReadSome(char* buffer, std::size_t size) override;
  IoResult WriteSome(const char* bytes, std::size_t size) override;

  const int input_fd_;
  const int output_fd_;
  std::optional<termios> saved_input_modes_;
  std::optional<termios> saved_output_modes_;
};

}  // namespace quorvel::host::lines
