#include "host/lines/stdio_line.h"

#include <unistd.h>

#include "host/lines/tty_framing.h"
#include "host/same_file.h"
#include "host/saved_terminal_settings.h"

namespace quorvel::host::lines {
namespace {

// Puts the terminal at `fd` in raw mode; the modes found, or nothing when `fd` is no
// terminal or its modes cannot be set. The modes found are registered first, so that every
// way out (an ending signal too) gives them back; a terminal the registry has no room for
// is left as it is.
std::optional<termios> MakeRaw(int fd) {
  termios found{};
  if (isatty(fd) == 0 || tcgetattr(fd, &found) != 0) return std::nullopt;
  if (!RegisterTerminalSettings(fd, found)) return std::nullopt;
  const termios raw = RawModes(found);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    ForgetTerminalSettings(fd);
    return std::nullopt;
  }
  return found;
}

}  // namespace

StdioLine::StdioLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd, int output_fd)
    : StreamLine(waiter, clock, input_fd, output_fd), input_fd_(input_fd), output_fd_(output_fd) {
  saved_input_modes_ = MakeRaw(input_fd_);
  // One terminal on both is set up once; a second terminal on output gets its own.
  if (!saved_input_modes_ || !SameTerminal(input_fd_, output_fd_)) {
    saved_output_modes_ = MakeRaw(output_fd_);
  }
  Start();
}

StdioLine::~StdioLine() {
  Shutdown();
  Restore();
}

void StdioLine::Restore() {
  if (saved_output_modes_) {
    tcsetattr(output_fd_, TCSANOW, &*saved_output_modes_);
    ForgetTerminalSettings(output_fd_);
  }
  if (saved_input_modes_) {
    tcsetattr(input_fd_, TCSANOW, &*saved_input_modes_);
    ForgetTerminalSettings(input_fd_);
  }
  saved_output_modes_.reset();
  saved_input_modes_.reset();
}

StreamLine::IoResult StdioLine::ReadSome(char* buffer, std::size_t size) {
  return ReadResult(read(input_fd_, buffer, size));
}

StreamLine::IoResult StdioLine::WriteSome(const char* bytes, std::size_t size) {
  return WriteSomeWithoutBlocking(output_fd_, bytes, size);
}

}  // namespace quorvel::host::lines
