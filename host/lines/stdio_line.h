// The caller on standard input and output, for boards that run doors on a pseudo-terminal
// or hand them a socket as their standard streams. A terminal there is held through the
// terminal facility in its Bytes raw mode (Ctrl-C is a byte from the caller; one terminal
// on both is set up once) and given back as found at the end.
// The descriptors are shared with the board: they are never switched to non-blocking mode
// and never closed; reads and writes happen only when poll(2) says they will not block.
//
// Carrier is present until input ends, a write fails or the line is hung up. Dropping DTR
// hangs up: a socket is shut down; on a terminal or pipe nothing more is read or written,
// and the board sees the end when the program ends.
#pragma once

#include "host/lines/stream_line.h"
#include "host/terminal.h"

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
  HeldTerminals terminals_;
};

}  // namespace quorvel::host::lines
