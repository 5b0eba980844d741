#include "app/gate/caller_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "host/lines/stdio_line.h"

namespace quorvel::app::gate {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

IoOutcome ReadOutcome(ssize_t count) {
  if (count > 0) return {IoOutcome::Status::Done, static_cast<std::size_t>(count), 0};
  if (count == 0) return {IoOutcome::Status::End, 0, 0};
  if (WouldBlock(errno)) return {IoOutcome::Status::WouldBlock, 0, 0};
  // A terminal whose other side has closed, or a connection reset: the caller has gone.
  if (errno == EIO || errno == ECONNRESET) return {IoOutcome::Status::End, 0, errno};
  return {IoOutcome::Status::Failed, 0, errno};
}

IoOutcome WriteOutcome(ssize_t count) {
  if (count >= 0) return {IoOutcome::Status::Done, static_cast<std::size_t>(count), 0};
  if (WouldBlock(errno)) return {IoOutcome::Status::WouldBlock, 0, 0};
  return {IoOutcome::Status::Failed, 0, errno};
}

}  // namespace

std::variant<CallerLine, std::string> CallerLine::Open(int input, int output) {
  if (!IsOpen(input)) return "standard input (the caller's line) is not open";
  if (!IsOpen(output)) return "standard output (the caller's line) is not open";
  if (IsSocket(input) && IsSocket(output)) return CallerLine(input, output, CallerKind::Socket);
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
  if (ioctl(input_, TIOCGWINSZ, &window) != 0 && ioctl(output_, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_col != 0) size.columns = window.ws_col;
  if (window.ws_row != 0) size.rows = window.ws_row;
  return size;
}

IoOutcome CallerLine::Read(char* buffer, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return ReadOutcome(recv(input_, buffer, size, MSG_DONTWAIT));
  return ReadOutcome(read(input_, buffer, size));
}

IoOutcome CallerLine::Write(const char* bytes, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return WriteOutcome(send(output_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL));
  // A blocking terminal or pipe: only as much as poll(2) promises room for.
  pollfd writable{output_, POLLOUT, 0};
  if (poll(&writable, 1, 0) <= 0) return {IoOutcome::Status::WouldBlock, 0, 0};
  if ((writable.revents & (POLLERR | POLLNVAL)) != 0) return {IoOutcome::Status::Failed, 0, EIO};
  if ((writable.revents & POLLOUT) == 0) return {IoOutcome::Status::Failed, 0, EPIPE};
  return WriteOutcome(write(output_, bytes, std::min(size, host::lines::kStdioWriteChunkBytes)));
}

}  // namespace quorvel::app::gate
