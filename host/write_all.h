// Writing a whole buffer to a blocking descriptor: the one rule for the console's output,
// the drive's file writes, the node runner's log and its copies of the board's files.
// (The stream line does not use it: its descriptor is non-blocking and what the peer does
// not take yet waits in the line's buffer for poll(2), so the door is never held up.)
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::host {

struct WriteAllResult {
  std::size_t written = 0;  // the bytes taken before the end or the failure
  int error = 0;            // errno of the write that failed; 0 when all went (or one took nothing)
  bool Complete(std::size_t size) const { return written == size; }
};

// Writes `size` bytes from `data` to `fd`: a partial write goes on with the rest, an
// interrupted write is tried again. Stops at the first write that fails or takes nothing;
// the bytes before it stay written. Callers whose output must never stop the door (the
// console, a log) ignore the result, so a reader that went away loses the rest.
WriteAllResult WriteAll(int fd, const void* data, std::size_t size);

inline WriteAllResult WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

}  // namespace quorvel::host
