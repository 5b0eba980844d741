/*
 * Refuses a descriptor at the first test it fails: a connected socket, not standard error, not
 * close-on-exec.
 */
#include "app/node/callers_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/lines/handed_over_socket.h"

namespace quorvel::app::node {

std::optional<std::string> CallersDescriptorRefusal(int fd) {
  if (auto reason = host::lines::NotAConnection(fd)) return reason;
  const std::string descriptor = "descriptor " + std::to_string(fd);
  if (fd == STDERR_FILENO) {
    return descriptor + " is the runner's standard error: the door's is the pipe of its messages";
  }
  const int flags = fcntl(fd, F_GETFD);
  // A descriptor whose flags cannot be read is refused as well, with the same reason.
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
    return descriptor + " is one the runner opened itself (close-on-exec), not one the board passed";
  }
  return std::nullopt;
}

}  // namespace quorvel::app::node
