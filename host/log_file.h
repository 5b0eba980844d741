// A log file on the host that several processes append to (the door's run log, the node
// runner's log): opened without ever blocking or following a link, refused unless it is a
// regular file, and written a whole line per write(2) so that lines of several writers
// never interleave.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "host/host_path.h"

namespace quorvel::host {

// Why a log could not be opened: the errno, and the words for a person.
struct LogOpenFailure {
  int error = 0;
  std::string reason;  // "not a regular file", "a symbolic link, which a log never follows", or strerror
};

// Opens (creating with `mode` when missing) the log at `path` for appending. Never waits:
// a FIFO without a reader, a device or a socket is refused as not a regular file, and a
// symbolic link at the last component is refused (the levels above it are followed).
// Nothing is created or changed on failure, save a new empty file when creation succeeded
// but it then proved unusable.
std::variant<HostDescriptor, LogOpenFailure> OpenLogFile(const std::string& path, int mode);

// Appends `line` (its line end included) in one write(2): with O_APPEND the kernel puts it
// at the end of the file whole, whoever else appends at the same time. False when it did
// not go whole (errno set): a part that went (a full disk, a file size limit) is taken
// back when nothing was appended after it, so that no other writer's next line starts in
// the middle of this one.
bool AppendWholeLine(int fd, std::string_view line);

}  // namespace quorvel::host
