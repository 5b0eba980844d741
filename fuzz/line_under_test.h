// A host stream line on real descriptors for a fuzz target, driven from both ends: the
// caller's end writes and reads its descriptors, the line's end is taken and fed as the
// UART does, and the host waiter runs between the two. A socket line sits on a local socket
// pair (telnet or raw), a line on standard input and output on two pipes. The descriptors'
// buffers may be made as small as the kernel allows, so that a caller who reads slowly
// makes the line's writes wait, and the UART may take only some bytes at each idle point,
// so that the line holds what it read. The line may be put under the rule of a caller on a
// UTF-8 terminal (",utf8"), as the line factory puts it: the UART then takes and sends
// through that decorator.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/smallest_buffers.h"
#include "host/host_clock.h"
#include "host/lines/socket_line.h"
#include "host/lines/stdio_line.h"
#include "host/lines/utf8_caller_line.h"
#include "host/poll_waiter.h"
#include "tests/host/host_fds.h"

namespace quorvel::fuzz {

enum class LineKind { Socket, Stdio };

class LineUnderTest {
 public:
  // Rounds of the waiter without progress after which a line counts as stuck.
  static constexpr int kStuckRounds = 1000;

  // A socket line speaking `telnet` (nothing: raw), or a raw line on two pipes, on
  // descriptors with the least buffers when `small_buffers`, under the ",utf8" rule when
  // `utf8`. DTR is raised, as the UART starts.
  LineUnderTest(LineKind kind, std::optional<host::lines::TelnetRole> telnet, bool small_buffers, bool utf8 = false) {
    if (kind == LineKind::Socket) {
      int ends[2] = {-1, -1};
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) SetUpFailed("socketpair");
      if (small_buffers) {
        for (const int end : ends) MakeSocketBuffersSmallest(end);
      }
      caller_in_ = std::make_unique<host::host_test::Fd>(ends[0]);
      line_in_ = ends[1];
      auto socket_line = std::make_unique<host::lines::SocketLine>(waiter_, clock_, ends[1], telnet);
      socket_line_ = socket_line.get();
      line_ = std::move(socket_line);
    } else {
      host::host_test::Pipe to_line;
      host::host_test::Pipe from_line;
      if (to_line.read_end->get() < 0 || from_line.read_end->get() < 0) SetUpFailed("pipe");
      if (small_buffers) {
        for (const int end : {to_line.write_end->get(), from_line.write_end->get()}) MakePipeBufferSmallest(end);
      }
      line_in_ = to_line.read_end->get();
      line_fds_[0] = std::move(to_line.read_end);
      line_fds_[1] = std::move(from_line.write_end);
      caller_out_ = std::move(to_line.write_end);
      caller_in_ = std::move(from_line.read_end);
      line_ = std::make_unique<host::lines::StdioLine>(waiter_, clock_, line_fds_[0]->get(), line_fds_[1]->get());
    }
    for (const int fd : {CallerWrites(), caller_in_->get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (utf8) {
      auto decorated = std::make_unique<host::lines::Utf8CallerLine>(std::move(line_));
      utf8_line_ = decorated.get();
      line_ = std::move(decorated);
    }
    line_->SetModemOutputs(machine::ModemOutputs{true, true});
  }
  // The line goes first: a stdio line never closes the descriptors it was given.
  ~LineUnderTest() { EndTheRun(); }

  // The line as the UART sees it (the decorator, under the ",utf8" rule), until the run ends.
  machine::SerialLine& Line() { return *line_; }
  // The socket line's telnet report; nothing for a line on pipes or after the run.
  const host::lines::TelnetSessionReport* Report() const { return socket_line_; }
  bool IsSocket() const { return socket_line_ != nullptr; }
  // The ",utf8" decorator; nothing without it or after the run.
  const host::lines::Utf8CallerLine* Utf8Line() const { return utf8_line_; }
  const std::string& Delivered() const { return delivered_; }
  const std::string& CallerReceived() const { return caller_received_; }

  // The caller sends `bytes`, the line reading meanwhile when the descriptor is full.
  void CallerSends(std::string_view bytes) {
    for (int idle = 0; !bytes.empty(); ++idle) {
      Check(idle <= kStuckRounds);  // the line stopped reading
      const ssize_t written = write(CallerWrites(), bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
        idle = 0;
      } else if (errno == EAGAIN) {
        waiter_.SleepUntil(clock_.Now());
        TakeDelivered();
        ReadCaller();
      } else {
        SetUpFailed("the caller's write");
      }
    }
  }
  // The caller sends what of `bytes` the descriptor takes now, the line not running;
  // gives how many that is.
  size_t CallerSendsWhatFits(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t written = write(CallerWrites(), bytes.data() + sent, bytes.size() - sent);
      if (written <= 0) break;
      sent += static_cast<size_t>(written);
    }
    return sent;
  }
  // The caller ends its side of the call: a socket's sending side is shut down, the pipe
  // into the line closed.
  void CallerHangsUp() {
    if (socket_line_ != nullptr) {
      shutdown(caller_in_->get(), SHUT_WR);
    } else {
      caller_out_->Close();
    }
  }

  // Runs the waiter until `done()` holds, taking what the line delivers as the UART would
  // and reading what reaches the caller; aborts when kStuckRounds pass in a row without
  // anything moving.
  template <class Done>
  void RunUntil(Done done) {
    for (int idle = 0; !done(); ++idle) {
      Check(idle <= kStuckRounds);  // the line stopped moving bytes
      const size_t moved = delivered_.size() + caller_received_.size();
      waiter_.SleepUntil(clock_.Now());
      TakeDelivered();
      ReadCaller();
      if (delivered_.size() + caller_received_.size() != moved) idle = 0;
    }
  }
  // Runs the waiter until the line has read everything the caller sent and the UART has
  // taken all of it.
  void RunUntilAllRead() {
    RunUntil([this] { return WaitingForTheLine() == 0 && !line_holds_bytes_; });
  }
  // The UART takes at most `bytes` at each idle point (0: all the line holds).
  void TakeAtMost(size_t bytes) { pace_ = bytes; }
  // Sends `bytes` as the transmitter does, then one idle point (which finds the text
  // going on: the batch is written only once it is full).
  void Transmit(std::string_view bytes) {
    for (const char c : bytes) line_->SendByte(static_cast<uint8_t>(c));
    line_->Flush();
  }
  // Ends the run as the program does: the line goes, then a stdio line's descriptors
  // (which the program never closes; the board's end of them does).
  void EndTheRun() {
    line_.reset();
    socket_line_ = nullptr;
    utf8_line_ = nullptr;
    line_fds_[0].reset();
    line_fds_[1].reset();
  }
  // Reads what the caller has been sent until the end of the stream, running the waiter
  // while the line is there; false when the end does not come.
  bool CallerSeesTheEnd() {
    for (int idle = 0; idle <= kStuckRounds; ++idle) {
      char buffer[4096];
      const ssize_t got = read(caller_in_->get(), buffer, sizeof buffer);
      if (got == 0) return true;
      if (got > 0) {
        caller_received_.append(buffer, static_cast<size_t>(got));
        idle = 0;
      } else if (errno != EAGAIN && errno != EINTR) {
        return true;  // a reset is an end too
      }
      if (line_) waiter_.SleepUntil(clock_.Now());
    }
    return false;
  }

 private:
  int CallerWrites() const { return caller_out_ ? caller_out_->get() : caller_in_->get(); }
  size_t WaitingForTheLine() const {
    int waiting = 0;
    if (ioctl(line_in_, FIONREAD, &waiting) != 0) SetUpFailed("FIONREAD");
    return static_cast<size_t>(waiting);
  }
  void TakeDelivered() {
    line_holds_bytes_ = true;
    for (size_t taken = 0; pace_ == 0 || taken < pace_; ++taken) {
      const std::optional<uint8_t> byte = line_->TakeByte();
      if (!byte) {
        line_holds_bytes_ = false;
        return;
      }
      delivered_.push_back(static_cast<char>(*byte));
    }
  }
  void ReadCaller() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(caller_in_->get(), buffer, sizeof buffer)) > 0) caller_received_.append(buffer, static_cast<size_t>(got));
  }

  host::HostClock clock_;
  host::PollWaiter waiter_{clock_};
  std::unique_ptr<host::host_test::Fd> caller_in_;   // the caller reads here (and writes, on a socket)
  std::unique_ptr<host::host_test::Fd> caller_out_;  // the caller writes here (pipes only)
  std::unique_ptr<host::host_test::Fd> line_fds_[2];  // a stdio line's input and output
  int line_in_ = -1;                                  // the descriptor the line reads
  host::lines::SocketLine* socket_line_ = nullptr;    // the line, when it is a socket line
  host::lines::Utf8CallerLine* utf8_line_ = nullptr;  // the decorator, when there is one
  std::unique_ptr<machine::SerialLine> line_;         // the decorator or the line itself
  std::string delivered_;
  std::string caller_received_;
  size_t pace_ = 0;                // see TakeAtMost
  bool line_holds_bytes_ = false;  // the last take left bytes in the line
};

}  // namespace quorvel::fuzz
