#include "host/lines/stdio_line.h"

#include <unistd.h>

namespace quorvel::host::lines {

StdioLine::StdioLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd, int output_fd)
    : StreamLine(waiter, clock, input_fd, output_fd),
      input_fd_(input_fd),
      output_fd_(output_fd),
      terminals_({input_fd, output_fd}) {
  terminals_.MakeRaw(RawFlavour::Bytes);
  Start();
}

StdioLine::~StdioLine() {
  Shutdown();
  Restore();
}

void StdioLine::Restore() { terminals_.GiveBack(); }

StreamLine::IoResult StdioLine::ReadSome(char* buffer, std::size_t size) {
  return ReadResult(read(input_fd_, buffer, size));
}

StreamLine::IoResult StdioLine::WriteSome(const char* bytes, std::size_t size) {
  return WriteSomeWithoutBlocking(output_fd_, bytes, size);
}

}  // namespace quorvel::host::lines
