/*
 * Carries one call between the caller and the other board. A Bridge lives for one RunBridge call:
 * Run() waits, then lets ReadRemote or ReadCaller take a chunk, decode it, recode it for the far
 * side, append it to that side's Pending and try to write it at once. What does not go out stays
 * there, and the blocked flag makes the next wait ask for room. End() records why the call is
 * over, which stops the loop; Run() then flushes what it may and closes the remote socket.
 * SendToCaller has its own loop and needs no Bridge.
 */
#include "app/gate/bridge.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "app/gate/window_change.h"
#include "host/hang_up_signals.h"
#include "host/poll_waiter.h"

namespace quorvel::app::gate {
namespace {

constexpr std::size_t kReadChunkBytes = 65536;
constexpr short kHungUp = POLLHUP | POLLERR;

// Reads errno, so it must get the result of recv or send directly, with no other call between. An
// interrupted call counts as WouldBlock: unsent bytes stay held and the next wait leads to another
// try.
IoOutcome RemoteOutcome(ssize_t count) {
  if (count > 0) return {IoOutcome::Status::Done, static_cast<std::size_t>(count), 0};
  if (count == 0) return {IoOutcome::Status::End, 0, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {IoOutcome::Status::WouldBlock, 0, 0};
  return {IoOutcome::Status::Failed, 0, errno};
}

// One side's bytes not yet taken by the other.
class Pending {
 public:
  bool Empty() const { return next_ == bytes_.size(); }
  std::size_t Size() const { return bytes_.size() - next_; }
  std::string& Tail() { return bytes_; }  // append here
  std::string_view View() const { return std::string_view(bytes_).substr(next_); }
  // Moves an offset instead of erasing the front at each partial write: of 10 bytes, Taken(4)
  // leaves 6 in View(), and Taken(6) then empties the string and sets the offset back to 0.
  // `count` must not exceed Size(), or next_ would pass the end.
  void Taken(std::size_t count) {
    next_ += count;
    if (next_ == bytes_.size()) {
      bytes_.clear();
      next_ = 0;
    }
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

class Bridge {
 public:
  Bridge(const CallerLine& caller, int remote, const BridgeSettings& settings, const machine::MonotonicClock& clock)
      : caller_(caller), remote_(remote), settings_(settings), clock_(clock), last_data_(clock.Now()) {
    if (settings.telnet) remote_telnet_.emplace(host::lines::TelnetRole::Client);
    if (caller.kind() == CallerKind::Socket) caller_telnet_.emplace(host::lines::TelnetRole::Passive);
  }

  BridgeEnd Run();

 private:
  void ReadRemote();
  void ReadCaller();
  void WriteRemote();
  void WriteCaller();
  // The first cause wins: a failure met later, while the last bytes are being flushed, leaves the
  // status and reason as they are.
  void End(GateStatus status, std::string reason) {
    if (!end_) end_ = BridgeEnd{status, std::move(reason), 0};
  }
  // Waits up to kEndDrainLimit for `pending` to reach the side `write` writes to.
  void Drain(Pending& pending, int fd, void (Bridge::*write)());
  std::optional<machine::Nanos> IdleDeadline() const {
    if (!settings_.idle_limit) return std::nullopt;
    return last_data_ + *settings_.idle_limit;
  }

  const CallerLine& caller_;
  const int remote_;
  const BridgeSettings& settings_;
  const machine::MonotonicClock& clock_;
  const sigset_t sleep_mask_ = WindowChangeSleepMask();
  std::optional<host::lines::TelnetCodec> remote_telnet_;
  std::optional<host::lines::TelnetCodec> caller_telnet_;
  host::lines::Utf8ToCp437 from_utf8_;
  Pending to_caller_;
  Pending to_remote_;
  bool caller_blocked_ = false;  // the caller's line took less than it was given
  bool remote_blocked_ = false;
  machine::Nanos last_data_;
  std::optional<BridgeEnd> end_;
  // Reused between reads, so a stream allocates nothing once they have grown.
  std::vector<char> buffer_ = std::vector<char>(kReadChunkBytes);
  std::string data_;
  std::string converted_;
  std::string replies_;
};

BridgeEnd Bridge::Run() {
  if (remote_telnet_) {
    remote_telnet_->SetTerminalType(settings_.terminal_type);
    remote_telnet_->WindowSizeChanged(caller_.WindowSize());
    to_remote_.Tail() += remote_telnet_->Greeting();
    WriteRemote();
  }
  // A caller with one descriptor for both directions is polled once, with the wish to write merged
  // into the read entry; the third entry is then left out of the count.
  const bool one_caller_fd = caller_.input() == caller_.output();
  while (!end_) {
    if (host::HangUpSignalled()) {
      End(GateStatus::CallerHungUp, "the caller hung up (a hang-up signal)");
      break;
    }
    if (TakeWindowChange() && remote_telnet_) {
      to_remote_.Tail() += remote_telnet_->WindowSizeChanged(caller_.WindowSize());
      WriteRemote();
    }
    const machine::Nanos now = clock_.Now();
    const std::optional<machine::Nanos> idle_deadline = IdleDeadline();
    if (idle_deadline && now >= *idle_deadline) {
      End(GateStatus::Idle, "no byte either way for the idle limit");
      break;
    }
    // Each side is read only while what it sends can still be held for the other.
    const short socket_end = caller_.kind() == CallerKind::Socket ? POLLRDHUP : 0;
    // The limit is checked before a read, not within it: with 65535 bytes held the caller is still
    // read, and a full chunk brings the total to 131071, plus what telnet encoding adds. At 65536
    // the events are 0, yet poll still reports a hang-up or error.
    const short caller_in = to_remote_.Size() < kHeldBytes ? static_cast<short>(POLLIN | socket_end) : 0;
    const short caller_out = caller_blocked_ ? POLLOUT : 0;
    const short remote_events = static_cast<short>((to_caller_.Size() < kHeldBytes ? POLLIN | POLLRDHUP : 0) |
                                                   (remote_blocked_ ? POLLOUT : 0));
    std::array<pollfd, 3> fds{{{remote_, remote_events, 0},
                               {caller_.input(), static_cast<short>(caller_in | (one_caller_fd ? caller_out : 0)), 0},
                               {caller_.output(), caller_out, 0}}};
    const nfds_t count = one_caller_fd ? 2 : 3;
    timespec timeout{};
    if (idle_deadline) timeout = host::PollTimeoutUntil(*idle_deadline, now);
    // sleep_mask_ is in force only during ppoll, so a signal held back since the checks above
    // breaks the wait with EINTR, and `continue` returns to those checks. Without an idle limit
    // the null timeout sets no end to the wait.
    const int ready = ppoll(fds.data(), count, idle_deadline ? &timeout : nullptr, &sleep_mask_);
    if (ready < 0) {
      if (errno == EINTR) continue;
      End(GateStatus::CallerHungUp, std::string("cannot wait: ") + strerror(errno));
      break;
    }
    // A side that hung up is read whatever is held: what it left is finite, and its
    // hang-up would otherwise wake every wait.
    if (fds[0].revents & (POLLOUT | kHungUp)) WriteRemote();
    // Runs even when the write above has just ended the call: what the other board had sent can
    // still be taken into to_caller_, for Drain to pass on.
    if (fds[0].revents & (POLLIN | POLLRDHUP | kHungUp)) ReadRemote();
    const pollfd& out = one_caller_fd ? fds[1] : fds[2];
    if (!end_ && (out.revents & (POLLOUT | kHungUp)) && caller_blocked_) WriteCaller();
    if (!end_ && (fds[1].revents & (POLLIN | POLLRDHUP | kHungUp))) ReadCaller();
    // Tells that a separate output has closed while nothing waits to be written to it; with bytes
    // waiting, WriteCaller above meets the failure itself.
    if (!one_caller_fd && !end_ && (fds[2].revents & kHungUp) && !caller_blocked_) {
      End(GateStatus::CallerHungUp, "the caller hung up (the line's output closed)");
    }
  }
  // The side that ended is gone; what was on its way to the other side goes on for a
  // moment, then the other side is closed too.
  if (end_->status == GateStatus::RemoteEnded || end_->status == GateStatus::RemoteLost) {
    Drain(to_caller_, caller_.output(), &Bridge::WriteCaller);
  } else if (end_->status == GateStatus::CallerHungUp) {
    WriteRemote();  // what the caller typed last, if it goes without a wait
  }
  // shutdown ends the connection even if another process holds a copy of the descriptor, which
  // close alone would not. An idle end comes here without a flush.
  shutdown(remote_, SHUT_RDWR);
  close(remote_);
  end_->dropped_characters = from_utf8_.Dropped();
  return *end_;
}

// Removes the telnet commands, converts characters, then encodes for the caller. The order
// matters: commands must be gone before bytes are read as characters, and 0xFF may be doubled only
// in the final bytes. With UTF-8 on, CP437 0x82 goes out as C3 A9.
void Bridge::ReadRemote() {
  const IoOutcome got = RemoteOutcome(recv(remote_, buffer_.data(), buffer_.size(), MSG_DONTWAIT));
  switch (got.status) {
    case IoOutcome::Status::WouldBlock:
      return;
    case IoOutcome::Status::End:
      End(GateStatus::RemoteEnded, "the other board ended the call");
      return;
    case IoOutcome::Status::Failed:
      End(GateStatus::RemoteLost, std::string("the connection to the other board broke: ") + strerror(got.error));
      return;
    case IoOutcome::Status::Done:
      break;
  }
  const std::string_view received(buffer_.data(), got.bytes);
  std::string_view data = received;
  if (remote_telnet_) {
    data_.clear();
    replies_.clear();
    remote_telnet_->Receive(received, data_, replies_);
    data = data_;
    if (!replies_.empty()) {
      to_remote_.Tail() += replies_;
      WriteRemote();
    }
  }
  // A chunk that held only telnet commands stops here, before last_data_ is set, so negotiation
  // does not put off the idle limit.
  if (data.empty()) return;
  last_data_ = clock_.Now();
  if (settings_.utf8) {
    // `data` may be a view of data_, so the result needs a string of its own; converting into
    // data_ would overwrite the input.
    converted_.clear();
    host::lines::AppendCp437AsUtf8(data, converted_);
    data = converted_;
  }
  if (caller_telnet_) {
    host::lines::TelnetCodec::Encode(data, to_caller_.Tail());
  } else {
    to_caller_.Tail() += data;
  }
  WriteCaller();
}

void Bridge::ReadCaller() {
  const IoOutcome got = caller_.Read(buffer_.data(), buffer_.size());
  switch (got.status) {
    case IoOutcome::Status::WouldBlock:
      return;
    case IoOutcome::Status::End:
      End(GateStatus::CallerHungUp, "the caller hung up (the end of the line)");
      return;
    case IoOutcome::Status::Failed:
      End(GateStatus::CallerHungUp, std::string("the caller's line failed: ") + strerror(got.error));
      return;
    case IoOutcome::Status::Done:
      break;
  }
  std::string_view data(buffer_.data(), got.bytes);
  if (caller_telnet_) {
    // The board's session with the caller: its commands are the board's, never answered here.
    data_.clear();
    replies_.clear();
    caller_telnet_->Receive(data, data_, replies_);
    data = data_;
  }
  if (data.empty()) return;
  last_data_ = clock_.Now();
  if (settings_.utf8) {
    converted_.clear();
    from_utf8_.Decode(data, converted_);
    data = converted_;
  }
  if (remote_telnet_) {
    remote_telnet_->EncodeData(data, to_remote_.Tail());
  } else {
    to_remote_.Tail() += data;
  }
  WriteRemote();
}

void Bridge::WriteRemote() {
  while (!to_remote_.Empty()) {
    const std::string_view bytes = to_remote_.View();
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, which ends the call as
    // RemoteLost, where SIGPIPE would by default kill the process.
    const IoOutcome put = RemoteOutcome(send(remote_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    if (put.status == IoOutcome::Status::Failed) {
      End(GateStatus::RemoteLost, std::string("the connection to the other board broke: ") + strerror(put.error));
      return;
    }
    if (put.status != IoOutcome::Status::Done || put.bytes == 0) {
      remote_blocked_ = true;
      return;
    }
    to_remote_.Taken(put.bytes);
  }
  remote_blocked_ = false;
}

void Bridge::WriteCaller() {
  while (!to_caller_.Empty()) {
    const std::string_view bytes = to_caller_.View();
    const IoOutcome put = caller_.Write(bytes.data(), bytes.size());
    if (put.status == IoOutcome::Status::Failed) {
      End(GateStatus::CallerHungUp, std::string("the caller's line failed: ") + strerror(put.error));
      caller_blocked_ = false;
      return;
    }
    if (put.status != IoOutcome::Status::Done || put.bytes == 0) {
      caller_blocked_ = true;
      return;
    }
    to_caller_.Taken(put.bytes);
  }
  caller_blocked_ = false;
}

// `write` must be the method that empties `pending` into `fd`. The deadline is fixed once, so
// partial writes do not extend it: after 0.3 s the next wait lasts at most 0.7 s.
void Bridge::Drain(Pending& pending, int fd, void (Bridge::*write)()) {
  const machine::Nanos deadline = clock_.Now() + kEndDrainLimit;
  const GateStatus status = end_->status;
  (this->*write)();
  while (!pending.Empty() && end_->status == status && !host::HangUpSignalled()) {
    const machine::Nanos now = clock_.Now();
    if (now >= deadline) break;
    pollfd writable{fd, POLLOUT, 0};
    const timespec timeout = host::PollTimeoutUntil(deadline, now);
    const int ready = ppoll(&writable, 1, &timeout, &sleep_mask_);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if ((writable.revents & POLLOUT) == 0) break;
      (this->*write)();
    }
  }
}

}  // namespace

BridgeEnd RunBridge(const CallerLine& caller, int remote, const BridgeSettings& settings,
                    const machine::MonotonicClock& clock) {
  Bridge bridge(caller, remote, settings, clock);
  return bridge.Run();
}

// Writes first and waits only when the line takes nothing, so even a `limit` of 0 gets one try. A
// false can come after part of the bytes went out. No UTF-8 conversion is made: `bytes` must
// already be in the caller's character set.
bool SendToCaller(const CallerLine& caller, std::string_view bytes, machine::Nanos limit,
                  const machine::MonotonicClock& clock) {
  std::string wire;
  if (caller.kind() == CallerKind::Socket) {
    host::lines::TelnetCodec::Encode(bytes, wire);
  } else {
    wire.assign(bytes);
  }
  const machine::Nanos deadline = clock.Now() + limit;
  const sigset_t sleep_mask = WindowChangeSleepMask();
  std::string_view left = wire;
  while (!left.empty()) {
    const IoOutcome put = caller.Write(left.data(), left.size());
    if (put.status == IoOutcome::Status::Failed) return false;
    if (put.status == IoOutcome::Status::Done) {
      left.remove_prefix(put.bytes);
      if (put.bytes > 0) continue;
    }
    const machine::Nanos now = clock.Now();
    if (now >= deadline || host::HangUpSignalled()) return false;
    pollfd writable{caller.output(), POLLOUT, 0};
    const timespec timeout = host::PollTimeoutUntil(deadline, now);
    if (ppoll(&writable, 1, &timeout, &sleep_mask) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace quorvel::app::gate
