#include "host/console/buffered_output.h"

#include "host/write_all.h"

namespace quorvel::host::console {

BufferedOutput::BufferedOutput(PollWaiter& waiter, int fd) : waiter_(waiter), fd_(fd) {
  waiter_.AddHeldOutput(*this);
}

void BufferedOutput::Write(std::string_view bytes) {
  if (closed_) {
    WriteAll(fd_, bytes);  // output that cannot go is lost: it never stops the door
    return;
  }
  held_.append(bytes);
  if (held_.size() >= kFlushBytes) Flush();
}

void BufferedOutput::Flush() {
  if (held_.empty()) return;
  WriteAll(fd_, held_);
  held_.clear();
}

void BufferedOutput::Close() {
  if (closed_) return;
  Flush();
  closed_ = true;
  waiter_.RemoveHeldOutput(*this);
}

}  // namespace quorvel::host::console
