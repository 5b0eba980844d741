// The console's redirected standard output, written in batches: the bytes collect in
// memory and leave in one write(2) before the program sleeps, when the batch has grown
// large, and when the console ends (Restore, which every way out passes, the fatal report
// and the ending signals the door handles included). A menu of thousands of lines then
// costs a few writes instead of one per line, with the same bytes in the same order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/poll_waiter.h"

namespace quorvel::host::console {

class BufferedOutput final : public HeldOutput {
 public:
  // A batch this large is written at once rather than held to the next sleep.
  static constexpr std::size_t kFlushBytes = std::size_t{64} * 1024;

  // Writes to `fd` (left open, owned by the caller); flushed before each of the waiter's
  // sleeps until Close(). The waiter must outlive this.
  BufferedOutput(PollWaiter& waiter, int fd);
  ~BufferedOutput() override { Close(); }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  void Write(std::string_view bytes);
  // What is held goes out in one write (as far as the reader takes it; see WriteAll).
  void Flush() override;
  // Flushes and stops following the waiter; later writes go straight out. Idempotent.
  void Close();

 private:
  PollWaiter& waiter_;
  const int fd_;
  std::string held_;
  bool closed_ = false;
};

}  // namespace quorvel::host::console
