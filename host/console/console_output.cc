/*
 * Repeats write(2), since one call may take only part of the bytes.
 */
#include "host/console/console_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstddef>

namespace quorvel::machine {

void WriteAllOrLose(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A result of zero ends the loop too, as retrying could spin.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace quorvel::machine
