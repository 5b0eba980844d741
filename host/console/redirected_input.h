// An input descriptor read a chunk at a time as bytes arrive, never blocking, with its end
// noted once a read finds it: standard input when it is not the console (a file, a pipe,
// a device), and the plain console's keyboard. After a hang-up signal (SIGHUP, SIGTERM)
// the input ends once the bytes already there have been taken, so a key wait on it ends
// instead of holding up a run that is asked to end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/poll_waiter.h"
#include "machine/console.h"

namespace quorvel::host::console {

inline constexpr std::size_t kRedirectedChunkBytes = 256;

class RedirectedInput {
 public:
  // Reads `fd` (owned by the caller), which `waiter` watches while more may come.
  RedirectedInput(PollWaiter& waiter, int fd);
  ~RedirectedInput() { Stop(); }
  RedirectedInput(const RedirectedInput&) = delete;
  RedirectedInput& operator=(const RedirectedInput&) = delete;

  // The next byte if one is there now; NotYet when none has come yet; Exhausted once the
  // input has ended (or failed, or a hang-up signal came) and every byte read before has
  // been taken.
  machine::InputByte Read();
  // True while bytes already read wait to be taken.
  bool HasWaitingBytes() const { return next_ < fill_; }
  // Stops watching and reading; every later Read finds the input exhausted.
  void Stop();

 private:
  void Refill();
  void UpdateWatch();

  PollWaiter& waiter_;
  const int fd_;
  std::array<uint8_t, kRedirectedChunkBytes> chunk_{};
  std::size_t fill_ = 0;
  std::size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace quorvel::host::console
