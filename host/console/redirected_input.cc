#include "host/console/redirected_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "host/hang_up_signals.h"

namespace quorvel::host::console {

namespace {

// True when `fd` can be read now without blocking (data, its end or an error). The input
// is tested before each read rather than switched to non-blocking mode, which would change
// the descriptor for every process that shares it.
bool ReadableNow(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

}  // namespace

RedirectedInput::RedirectedInput(PollWaiter& waiter, int fd) : waiter_(waiter), fd_(fd) { UpdateWatch(); }

machine::InputByte RedirectedInput::Read() {
  Refill();
  if (next_ < fill_) {
    const uint8_t byte = chunk_[next_++];
    UpdateWatch();
    return machine::InputByte{machine::InputByte::Status::Byte, byte};
  }
  return machine::InputByte{ended_ ? machine::InputByte::Status::Exhausted : machine::InputByte::Status::NotYet, 0};
}

void RedirectedInput::Stop() {
  if (ended_ && !waiter_.IsWatching(fd_)) return;
  ended_ = true;
  fill_ = next_ = 0;
  waiter_.Unwatch(fd_);
}

void RedirectedInput::Refill() {
  if (ended_ || next_ < fill_) return;
  if (!ReadableNow(fd_)) {
    // The run is asked to end: what came before is still taken, but a wait for more,
    // which no one may send, ends.
    if (HangUpSignalled()) {
      ended_ = true;
      UpdateWatch();
    }
    return;
  }
  const ssize_t got = read(fd_, chunk_.data(), chunk_.size());
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    // The end of a file or pipe, a hung-up or failing device: nothing more will come.
    ended_ = true;
  } else {
    fill_ = static_cast<std::size_t>(got);
    next_ = 0;
  }
  UpdateWatch();
}

void RedirectedInput::UpdateWatch() {
  // Watched only while there is room and more may come: an input at its end stays
  // readable for ever and would wake every wait at once.
  if (ended_ || next_ < fill_) {
    waiter_.Unwatch(fd_);
  } else if (!waiter_.IsWatching(fd_)) {
    waiter_.Watch(fd_, POLLIN, [this](short) { Refill(); });
  }
}

}  // namespace quorvel::host::console
