#include "host/lines/handed_over_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

namespace quorvel::host::lines {
namespace {

// Whether the socket `fd`, which has no peer, is a stream whose connection has ended: a
// peer that reset it leaves no peer address, but a look at its input finds what the peer
// sent, the end or the reset, where a stream never connected (or listening) finds no
// connection. Takes no byte; a pending reset is taken, and the line then reads the end.
bool ConnectionEnded(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  char byte = 0;
  const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got >= 0 || errno == ECONNRESET || errno == ETIMEDOUT;
}

}  // namespace

std::optional<std::string> NotAConnection(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "descriptor " + std::to_string(fd) + " is not open";
  if (!S_ISSOCK(status.st_mode)) return "descriptor " + std::to_string(fd) + " is not a socket";
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 && !ConnectionEnded(fd)) {
    return "descriptor " + std::to_string(fd) + " is not a connected socket";
  }
  return std::nullopt;
}

}  // namespace quorvel::host::lines
