// The gateway's bridge on real descriptors for a fuzz target, driven from both ends while
// RunBridge runs in a thread of its own, as it runs in the program: the other board's end
// of the connection and the caller's end of the line are the fuzz target's, and one poll(2)
// loop over them sends what the board sends and keeps what reaches either end.
//
// The board's side is a local socket pair of records (SOCK_SEQPACKET): each read of the
// bridge takes one record whole, so the board's stream reaches the bridge in exactly the
// reads the input chooses, however the two threads run. A caller on a socket sits on a
// local stream socket pair, a plain caller on two pipes. The bridge gets the descriptors as
// the program's runner gives them: its end of the board's connection to take and close,
// the caller's line to leave open. The caller's line may have the least buffers and a
// caller that reads nothing for a while, so that what the bridge writes to it waits, also
// when the board ends the call (the bridge closes the board's connection, then waits while
// the caller takes what is left, so the caller reads on until the bridge has returned).
// Nothing is installed for signals: before the hang-up
// handlers are installed no hang-up counts as signalled and the bridge sleeps with the
// thread's mask as it is, so libFuzzer keeps its own handlers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "app/gate/bridge.h"
#include "app/gate/caller_line.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/smallest_buffers.h"
#include "host/host_clock.h"
#include "tests/host/host_fds.h"

namespace quorvel::fuzz {

enum class CallerEnd { Socket, Pipes };

class BridgeUnderTest {
 public:
  // A wait of the loop that sees nothing move for this long is a bridge that stopped
  // (far below the fuzz runs' time-out, so it is reported as the check that failed).
  static constexpr int kStuckMillis = 5000;

  // A caller on `caller`, its line with the least buffers when `small_buffers`.
  BridgeUnderTest(CallerEnd caller, bool small_buffers) {
    int board[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, board) != 0) SetUpFailed("socketpair (the board)");
    board_ = std::make_unique<host::host_test::Fd>(board[0]);
    bridge_remote_ = board[1];
    if (caller == CallerEnd::Socket) {
      int ends[2] = {-1, -1};
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) SetUpFailed("socketpair (the caller)");
      caller_reads_ = std::make_unique<host::host_test::Fd>(ends[0]);
      line_input_ = std::make_unique<host::host_test::Fd>(ends[1]);
      if (small_buffers) {
        for (const int end : ends) MakeSocketBuffersSmallest(end);
      }
    } else {
      host::host_test::Pipe typed;
      host::host_test::Pipe shown;
      if (typed.read_end->get() < 0 || shown.read_end->get() < 0) SetUpFailed("pipe");
      caller_writes_ = std::move(typed.write_end);
      line_input_ = std::move(typed.read_end);
      line_output_ = std::move(shown.write_end);
      caller_reads_ = std::move(shown.read_end);
      if (small_buffers) MakePipeBufferSmallest(line_output_->get());
    }
    for (const int fd : {board_->get(), caller_reads_->get(), CallerWrites()}) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  // The bridge has ended by then (Finish), or never started; what it did not take is
  // closed here.
  ~BridgeUnderTest() {
    if (!started_) close(bridge_remote_);
  }
  BridgeUnderTest(const BridgeUnderTest&) = delete;
  BridgeUnderTest& operator=(const BridgeUnderTest&) = delete;

  // The caller types `bytes` before the bridge starts (a short text: the line holds it).
  void CallerTypesFirst(std::string_view bytes) {
    if (bytes.empty()) return;
    if (write(CallerWrites(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      SetUpFailed("the caller's write");
    }
  }

  // Starts RunBridge on the caller's line and the board's connection.
  void Start(const app::gate::BridgeSettings& settings) {
    settings_ = settings;
    auto opened = app::gate::CallerLine::Open(line_input_->get(), LineOutput());
    if (!std::holds_alternative<app::gate::CallerLine>(opened)) SetUpFailed("the caller's line");
    line_.emplace(std::move(std::get<app::gate::CallerLine>(opened)));
    started_ = true;
    bridge_ = std::thread([this] {
      end_ = app::gate::RunBridge(*line_, bridge_remote_, settings_, clock_);
      const uint64_t once = 1;
      if (write(returned_.get(), &once, sizeof once) != sizeof once) SetUpFailed("the eventfd's write");
    });
  }

  // The board sends `record` as one read of the bridge's (not empty: an empty record
  // reads as the end of the connection).
  void BoardSends(std::string_view record) {
    Check(!record.empty() && !board_hangs_up_);
    records_.emplace_back(record);
  }
  // The board ends its sending side once everything given to BoardSends has gone.
  void BoardHangsUp() {
    board_hangs_up_ = true;
    if (records_.empty()) shutdown(board_->get(), SHUT_WR);
  }

  // Whether the caller reads what reaches it (from the start it does).
  void CallerReads(bool reads) { caller_reads_now_ = reads; }
  // Whether the board has sent all it was given.
  bool BoardSentAll() const { return records_.empty(); }

  // Runs the loop until `done()` holds.
  template <class Done>
  void RunUntil(Done done) {
    while (!done()) Round();
  }
  // Runs the loop until the bridge has closed the board's connection, the caller reading,
  // then reads what reaches the caller until the bridge returns, and takes what is left
  // for the caller. Gives how the bridge ended.
  app::gate::BridgeEnd Finish() {
    caller_reads_now_ = true;
    RunUntil([this] { return board_sees_the_end_; });
    for (;;) {
      pollfd fds[2] = {{returned_.get(), POLLIN, 0}, {caller_reads_->get(), POLLIN, 0}};
      const int ready = poll(fds, 2, kStuckMillis);
      if (ready < 0 && errno != EINTR) SetUpFailed("poll");
      Check(ready != 0);  // nothing moved: the bridge stopped
      if (fds[0].revents & POLLIN) break;
      if (fds[1].revents & (POLLIN | POLLHUP)) ReadCaller();
    }
    bridge_.join();
    ReadCaller();
    line_.reset();
    return end_;
  }

  const std::string& BoardReceived() const { return board_received_; }
  const std::string& CallerReceived() const { return caller_received_; }
  // Whether the bridge's end of the board's connection is closed, and the caller's line
  // still open (the runner's to close), after Finish.
  bool BridgeClosedTheBoard() const { return !IsOpen(bridge_remote_); }
  bool CallersLineOpen() const { return IsOpen(line_input_->get()) && IsOpen(LineOutput()); }
  // The bytes the caller sent that the bridge has not read.
  std::size_t UnreadByTheBridge() const {
    int waiting = 0;
    if (ioctl(line_input_->get(), FIONREAD, &waiting) != 0) SetUpFailed("FIONREAD");
    return static_cast<std::size_t>(waiting);
  }

 private:
  static bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }
  int CallerWrites() const { return caller_writes_ ? caller_writes_->get() : caller_reads_->get(); }
  int LineOutput() const { return line_output_ ? line_output_->get() : line_input_->get(); }

  // One wait for either end, then what it allows: the board's records go out while it takes
  // them, and what reaches the board or the caller is kept.
  void Round() {
    const short board_out = records_.empty() ? 0 : POLLOUT;
    pollfd fds[2] = {{board_->get(), static_cast<short>(POLLIN | board_out), 0}, {caller_reads_->get(), POLLIN, 0}};
    const int ready = poll(fds, caller_reads_now_ ? 2 : 1, kStuckMillis);
    if (ready < 0 && errno != EINTR) SetUpFailed("poll");
    Check(ready != 0);  // nothing moved: the bridge stopped
    if (fds[0].revents & POLLOUT) SendRecords();
    if (fds[0].revents & (POLLIN | POLLHUP)) ReadBoard();
    if (caller_reads_now_ && (fds[1].revents & (POLLIN | POLLHUP))) ReadCaller();
  }
  void SendRecords() {
    while (!records_.empty()) {
      const std::string& record = records_.front();
      if (send(board_->get(), record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        if (errno == EAGAIN) return;
        if (errno != EPIPE && errno != ECONNRESET) SetUpFailed("the board's send");
        records_.clear();  // the bridge closed the connection before it had them all
        board_sees_the_end_ = true;
        return;
      }
      records_.pop_front();
    }
    if (board_hangs_up_) shutdown(board_->get(), SHUT_WR);
  }
  void ReadBoard() {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = recv(board_->get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      board_received_.append(buffer, static_cast<size_t>(got));
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) board_sees_the_end_ = true;
  }
  void ReadCaller() {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(caller_reads_->get(), buffer, sizeof buffer)) > 0) {
      caller_received_.append(buffer, static_cast<size_t>(got));
    }
  }

  host::HostClock clock_;
  host::host_test::Fd returned_{eventfd(0, EFD_CLOEXEC)};  // told once the bridge has returned
  std::unique_ptr<host::host_test::Fd> board_;          // the other board's end
  int bridge_remote_ = -1;                              // the bridge's end, which it closes
  std::unique_ptr<host::host_test::Fd> caller_reads_;   // the caller reads here (and writes, on a socket)
  std::unique_ptr<host::host_test::Fd> caller_writes_;  // the caller writes here (pipes only)
  std::unique_ptr<host::host_test::Fd> line_input_;     // the caller's line as the bridge gets it
  std::unique_ptr<host::host_test::Fd> line_output_;    // (pipes only: its output)
  app::gate::BridgeSettings settings_;
  std::optional<app::gate::CallerLine> line_;
  std::thread bridge_;
  bool started_ = false;
  app::gate::BridgeEnd end_;
  std::deque<std::string> records_;  // what the board has still to send
  bool board_hangs_up_ = false;
  bool board_sees_the_end_ = false;
  bool caller_reads_now_ = true;
  std::string board_received_;
  std::string caller_received_;
};

}  // namespace quorvel::fuzz
