/*
 * Carries a program's standard error through a pipe into the log, line by line. Started drops the
 * runner's copy of the write end, Take drains what has arrived, and Finish logs the remainder.
 */
#include "app/node/child_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::app::node {

ChildMessages::ChildMessages(std::string_view label) : label_(label), prefix_(std::string(label) + ": ") {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_ = host::HostDescriptor(ends[0]);
  child_end_ = host::HostDescriptor(ends[1]);
  // Only the runner's end waits for nothing: the program writes its messages as it always
  // has.
  fcntl(read_end_.Get(), F_SETFL, O_NONBLOCK);
}

void ChildMessages::Started(pid_t child) {
  if (child > 0) prefix_ = label_ + "[" + std::to_string(child) + "]: ";
  child_end_ = host::HostDescriptor();
}

void ChildMessages::LogLine(const NodeLog& log, std::string_view line) const {
  if (line.ends_with('\r')) line.remove_suffix(1);
  log.Write(prefix_ + std::string(line));
}

bool ChildMessages::Take(const NodeLog& log) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(read_end_.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means the pipe is empty for now; another error is reported like the pipe's end.
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
    size_t at = 0;
    for (;;) {
      const size_t end = pending_.find('\n', at);
      // With no line end, 2500 pending bytes give two pieces of 1024 and leave 452 waiting for
      // more.
      if (end != std::string::npos && end - at <= kChildMessageLimit) {
        LogLine(log, std::string_view(pending_).substr(at, end - at));
        at = end + 1;
      } else if (pending_.size() - at >= kChildMessageLimit) {
        LogLine(log, std::string_view(pending_).substr(at, kChildMessageLimit));
        at += kChildMessageLimit;
      } else {
        break;
      }
    }
    pending_.erase(0, at);
  }
}

void ChildMessages::Finish(const NodeLog& log) {
  // A write end still open in the runner would keep the pipe from ending; after Started this
  // changes nothing.
  child_end_ = host::HostDescriptor();
  Take(log);  // to the pipe's end: nothing of the run is left to write into it
  if (!pending_.empty()) LogLine(log, pending_);
  pending_.clear();
}

}  // namespace quorvel::app::node
