#include "host/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::host {

std::variant<HostDescriptor, LogOpenFailure> OpenLogFile(const std::string& path, int mode) {
  HostDescriptor file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                           static_cast<mode_t>(mode)));
  if (!file.Valid()) {
    const int error = errno;
    // ENXIO: a FIFO with no reader (which a blocking open would wait on for ever), or a
    // device without its driver.
    if (error == ENXIO) return LogOpenFailure{error, "not a regular file"};
    if (error == ELOOP) return LogOpenFailure{error, "a symbolic link, which a log never follows"};
    return LogOpenFailure{error, std::strerror(error)};
  }
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return LogOpenFailure{errno, std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) return LogOpenFailure{EINVAL, "not a regular file"};
  // A regular file never blocks; the flag is dropped so the descriptor reads as the
  // ordinary blocking one it is.
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags >= 0) fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

bool AppendWholeLine(int fd, std::string_view line) {
  ssize_t written;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return true;
  if (written <= 0) {
    if (written == 0) errno = ENOSPC;
    return false;
  }
  // A part went (a short write tells no reason; a full disk is the usual one). With
  // O_APPEND the offset is now just after it; it is taken back only while the file still
  // ends there, so that no line another writer appended since is cut.
  const int error = ENOSPC;
  const off_t end = lseek(fd, 0, SEEK_CUR);
  struct stat status {};
  if (end >= written && fstat(fd, &status) == 0 && status.st_size == end) {
    (void)!ftruncate(fd, end - written);
  }
  errno = error;
  return false;
}

}  // namespace quorvel::host
