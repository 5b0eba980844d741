#include "host/lines/line_io.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace quorvel::host::lines {
namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

IoResult ReadResult(ssize_t count) {
  if (count > 0) return {IoResult::Status::Done, static_cast<std::size_t>(count), 0};
  if (count == 0) return {IoResult::Status::End, 0, 0};
  const int error = errno;
  if (WouldBlock(error)) return {IoResult::Status::WouldBlock, 0, 0};
  if (error == EIO || error == ECONNRESET) return {IoResult::Status::End, 0, error};
  return {IoResult::Status::Failed, 0, error};
}

IoResult WriteResult(ssize_t count) {
  if (count >= 0) return {IoResult::Status::Done, static_cast<std::size_t>(count), 0};
  const int error = errno;
  if (WouldBlock(error)) return {IoResult::Status::WouldBlock, 0, 0};
  return {IoResult::Status::Failed, 0, error};
}

IoResult ReceiveSome(int fd, char* buffer, std::size_t size) {
  return ReadResult(recv(fd, buffer, size, MSG_DONTWAIT));
}

IoResult SendSome(int fd, const char* bytes, std::size_t size) {
  return WriteResult(send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL));
}

IoResult WriteSomeWithoutBlocking(int fd, const char* bytes, std::size_t size) {
  pollfd writable{fd, POLLOUT, 0};
  if (poll(&writable, 1, 0) <= 0) return {IoResult::Status::WouldBlock, 0, 0};
  if ((writable.revents & (POLLERR | POLLNVAL)) != 0) return {IoResult::Status::Failed, 0, EIO};
  if ((writable.revents & POLLOUT) == 0) return {IoResult::Status::Failed, 0, EPIPE};
  return WriteResult(write(fd, bytes, std::min(size, kBlockingWriteChunkBytes)));
}

}  // namespace quorvel::host::lines
