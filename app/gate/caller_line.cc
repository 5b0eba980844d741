/*
 * Sorts a pair of descriptors into socket, terminal or plain once, and lets that kind pick the
 * system calls from then on. Open makes the line; Read and Write single out the socket, so a
 * terminal and a pipe share one path. The held terminals move with the object, and GiveBack
 * restores them, called directly or from the destructor.
 */
#include "app/gate/caller_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "host/lines/line_io.h"

namespace quorvel::app::gate {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::variant<CallerLine, std::string> CallerLine::Open(int input, int output) {
  if (!IsOpen(input)) return "standard input (the caller's line) is not open";
  if (!IsOpen(output)) return "standard output (the caller's line) is not open";
  // Both ends must be sockets: one socket paired with a pipe goes on to the next test and becomes
  // Plain.
  if (IsSocket(input) && IsSocket(output)) return CallerLine(input, output, CallerKind::Socket);
  // One terminal of the two is enough to make the line a Terminal.
  if (isatty(input) == 0 && isatty(output) == 0) return CallerLine(input, output, CallerKind::Plain);
  CallerLine line(input, output, CallerKind::Terminal);
  line.terminals_ = host::HeldTerminals({input, output});
  line.terminals_.MakeRaw(host::RawFlavour::Bytes);
  return line;
}

CallerLine::CallerLine(CallerLine&& other) noexcept
    : input_(other.input_),
      output_(other.output_),
      kind_(other.kind_),
      terminals_(std::move(other.terminals_)) {}

CallerLine::~CallerLine() { GiveBack(); }

void CallerLine::GiveBack() { terminals_.GiveBack(); }

host::lines::TelnetWindowSize CallerLine::WindowSize() const {
  host::lines::TelnetWindowSize size;
  if (kind_ != CallerKind::Terminal) return size;
  winsize window{};
  // The output is asked only when the input gives no size, as with a piped input and a terminal
  // output.
  if (ioctl(input_, TIOCGWINSZ, &window) != 0 && ioctl(output_, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_col != 0) size.columns = window.ws_col;
  if (window.ws_row != 0) size.rows = window.ws_row;
  return size;
}

host::lines::IoResult CallerLine::Read(char* buffer, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return host::lines::ReceiveSome(input_, buffer, size);
  return host::lines::ReadResult(read(input_, buffer, size));
}

host::lines::IoResult CallerLine::Write(const char* bytes, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return host::lines::SendSome(output_, bytes, size);
  return host::lines::WriteSomeWithoutBlocking(output_, bytes, size);
}

}  // namespace quorvel::app::gate
