/*
 * Advances one count through the buffer, so the next offset and the reported progress cannot
 * disagree.
 */
#include "host/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace quorvel::host {

WriteAllResult WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  WriteAllResult result;
  while (result.written < size) {
    const ssize_t put = write(fd, bytes + result.written, size - result.written);
    if (put > 0) {
      result.written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A write that took 0 bytes leaves error at 0, so only Complete() shows the shortfall.
    if (put < 0) result.error = errno;
    break;
  }
  return result;
}

}  // namespace quorvel::host
