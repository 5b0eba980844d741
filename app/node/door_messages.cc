/*
 * Collects what the door writes to its standard error and logs it line by line. Take is called as
 * data arrives and keeps an unfinished line in pending_ for the next call; Finish drains the pipe
 * and logs that remainder. Started comes before the first Take, so lines carry the door's pid.
 */
#include "app/node/door_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::app::node {

DoorMessages::DoorMessages() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_ = host::HostDescriptor(ends[0]);
  door_end_ = host::HostDescriptor(ends[1]);
  // Only the runner's end waits for nothing: the door writes its messages as it always has.
  fcntl(read_end_.Get(), F_SETFL, O_NONBLOCK);
}

void DoorMessages::Started(pid_t door) {
  if (door > 0) prefix_ = "door[" + std::to_string(door) + "]: ";
  door_end_ = host::HostDescriptor();
}

void DoorMessages::LogLine(const NodeLog& log, std::string_view line) const {
  if (line.ends_with('\r')) line.remove_suffix(1);
  log.Write(prefix_ + std::string(line));
}

bool DoorMessages::Take(const NodeLog& log) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(read_end_.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means empty for now but still open; any other error is treated as the end.
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
    size_t at = 0;
    for (;;) {
      const size_t end = pending_.find('\n', at);
      // A line over the limit is cut: 2500 bytes are logged as 1024, 1024 and 452.
      if (end != std::string::npos && end - at <= kDoorMessageLimit) {
        LogLine(log, std::string_view(pending_).substr(at, end - at));
        at = end + 1;
      } else if (pending_.size() - at >= kDoorMessageLimit) {
        LogLine(log, std::string_view(pending_).substr(at, kDoorMessageLimit));
        at += kDoorMessageLimit;
      } else {
        break;
      }
    }
    pending_.erase(0, at);
  }
}

void DoorMessages::Finish(const NodeLog& log) {
  // When Started was never called, this copy is still open and would keep the pipe from ending.
  door_end_ = host::HostDescriptor();
  Take(log);  // to the pipe's end: nothing of the run is left to write into it
  if (!pending_.empty()) LogLine(log, pending_);
  pending_.clear();
}

}  // namespace quorvel::app::node
