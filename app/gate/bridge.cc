#include "app/gate/bridge.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "app/gate/pending_bytes.h"
#include "app/gate/window_change.h"
#include "host/hang_up_signals.h"
#include "host/lines/line_io.h"
#include "host/poll_waiter.h"

namespace quorvel::app::gate {
namespace {

using host::lines::IoResult;

constexpr std::size_t kReadChunkBytes = 65536;
constexpr short kHungUp = POLLHUP | POLLERR;

int64_t SecondsOf(machine::Nanos time) { return std::chrono::duration_cast<std::chrono::seconds>(time).count(); }

class Bridge {
 public:
  Bridge(const CallerLine& caller, int remote, const BridgeSettings& settings, const machine::MonotonicClock& clock)
      : caller_(caller), remote_(remote), settings_(settings), clock_(clock), last_data_(clock.Now()) {
    if (settings.telnet) remote_telnet_.emplace(host::lines::TelnetRole::Client);
    if (caller.kind() == CallerKind::Socket) caller_telnet_.emplace(host::lines::TelnetRole::Passive);
  }

  BridgeEnd Run();

 private:
  // One wait over both sides (until `idle_deadline`, when there is one), then what each
  // side is ready for.
  void WaitAndPass(machine::Nanos now, std::optional<machine::Nanos> idle_deadline);
  // One read of the other board; what it sends goes on to the caller, and its requests
  // are answered while the call goes on (a board that ended it is owed nothing more).
  IoResult::Status ReadRemote();
  // The board's end as poll(2) told it (POLLRDHUP, POLLHUP, POLLERR), before it is read.
  void BoardEnded(short revents);
  void ReadCaller();
  void WriteRemote();
  void WriteCaller();
  void End(GateStatus status, std::string reason) {
    if (!end_) end_ = BridgeEnd{status, std::move(reason), 0};
  }
  // Once the other board has ended the call: passes what it sent last (held here and still
  // in the connection) on to the caller while the caller's line takes it (bridge.h), and
  // closes the connection once its end is read; what did not reach the caller is told in
  // the reason.
  void PassOnTheBoardsLastOutput();
  void CloseRemote();
  std::optional<machine::Nanos> IdleDeadline() const {
    if (!settings_.idle_limit) return std::nullopt;
    return last_data_ + *settings_.idle_limit;
  }
  // The poll(2) events of the caller's input that tell its end whether it is read or not:
  // a socket's (a FIN raises nothing else); a terminal's or pipe's POLLHUP is always told.
  short CallerEndEvents() const { return caller_.kind() == CallerKind::Socket ? POLLRDHUP : 0; }
  bool OneCallerDescriptor() const { return caller_.input() == caller_.output(); }

  const CallerLine& caller_;
  const int remote_;
  const BridgeSettings& settings_;
  const machine::MonotonicClock& clock_;
  const sigset_t sleep_mask_ = WindowChangeSleepMask();
  std::optional<host::lines::TelnetCodec> remote_telnet_;
  std::optional<host::lines::TelnetCodec> caller_telnet_;
  host::lines::Utf8ToCp437 from_utf8_;
  PendingBytes to_caller_;
  PendingBytes to_remote_;
  bool caller_blocked_ = false;  // the caller's line took less than it was given
  bool caller_failed_ = false;   // a write to the caller's line failed
  uint64_t caller_took_ = 0;     // bytes the caller's line has taken
  bool remote_blocked_ = false;
  bool remote_closed_ = false;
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
    WaitAndPass(now, idle_deadline);
  }
  // The side that ended is gone; what was on its way to the other side goes on.
  if (end_->status == GateStatus::RemoteEnded || end_->status == GateStatus::RemoteLost) {
    PassOnTheBoardsLastOutput();
  } else if (end_->status == GateStatus::CallerHungUp) {
    WriteRemote();  // what the caller typed last, if it goes at once
  }
  CloseRemote();
  end_->dropped_characters = from_utf8_.Dropped();
  return *end_;
}

void Bridge::CloseRemote() {
  if (remote_closed_) return;
  shutdown(remote_, SHUT_RDWR);
  close(remote_);
  remote_closed_ = true;
}

void Bridge::WaitAndPass(machine::Nanos now, std::optional<machine::Nanos> idle_deadline) {
  const bool one_caller_fd = OneCallerDescriptor();
  // Each side is read only while what it sends can still be held for the other, and the
  // board only while what it is owed can be held too: the answers its requests earn (a
  // terminal type for each) would otherwise pile up without bound while it reads nothing.
  const bool read_caller = to_remote_.Size() < kHeldBytes;
  const bool read_remote = to_caller_.Size() < kHeldBytes && to_remote_.Size() < kHeldBytes;
  const short caller_in = static_cast<short>((read_caller ? POLLIN : 0) | CallerEndEvents());
  const short caller_out = caller_blocked_ ? POLLOUT : 0;
  // The board's end is watched whether it is read or not, as the caller's is: what it sent
  // before it is its last output, passed on to the caller at the end.
  const short remote_events = static_cast<short>((read_remote ? POLLIN : 0) | POLLRDHUP |
                                                 (remote_blocked_ ? POLLOUT : 0));
  std::array<pollfd, 3> fds{{{remote_, remote_events, 0},
                             {caller_.input(), static_cast<short>(caller_in | (one_caller_fd ? caller_out : 0)), 0},
                             {caller_.output(), caller_out, 0}}};
  const nfds_t count = one_caller_fd ? 2 : 3;
  timespec timeout{};
  if (idle_deadline) timeout = host::PollTimeoutUntil(*idle_deadline, now);
  const int ready = ppoll(fds.data(), count, idle_deadline ? &timeout : nullptr, &sleep_mask_);
  if (ready < 0) {
    if (errno != EINTR) End(GateStatus::CallerHungUp, std::string("cannot wait: ") + strerror(errno));
    return;
  }
  const short remote_ready = fds[0].revents;
  if (remote_ready & (POLLRDHUP | kHungUp)) {
    BoardEnded(remote_ready);
    return;
  }
  if ((remote_ready & POLLOUT) && remote_blocked_) WriteRemote();
  if (!end_ && read_remote && (remote_ready & POLLIN)) ReadRemote();
  // The caller's hang-up while it is read is taken by reading it: what it typed comes first.
  const pollfd& out = one_caller_fd ? fds[1] : fds[2];
  if (!end_ && (out.revents & (POLLOUT | kHungUp)) && caller_blocked_) WriteCaller();
  if (!end_ && (fds[1].revents & (POLLIN | POLLRDHUP | kHungUp))) {
    if (read_caller) {
      ReadCaller();
    } else {
      End(GateStatus::CallerHungUp, "the caller hung up (the end of the line, while the other board took nothing)");
    }
  }
  if (!one_caller_fd && !end_ && (fds[2].revents & kHungUp) && !caller_blocked_) {
    End(GateStatus::CallerHungUp, "the caller hung up (the line's output closed)");
  }
}

IoResult::Status Bridge::ReadRemote() {
  const IoResult got = host::lines::ReceiveSome(remote_, buffer_.data(), buffer_.size());
  switch (got.status) {
    case IoResult::Status::WouldBlock:
      return got.status;
    case IoResult::Status::End:
      if (got.error == 0) {
        End(GateStatus::RemoteEnded, "the other board ended the call");
        return got.status;
      }
      [[fallthrough]];  // a reset: the connection broke
    case IoResult::Status::Failed:
      End(GateStatus::RemoteLost, std::string("the connection to the other board broke: ") + strerror(got.error));
      return got.status;
    case IoResult::Status::Done:
      break;
  }
  const std::string_view received(buffer_.data(), got.bytes);
  std::string_view data = received;
  if (remote_telnet_) {
    data_.clear();
    replies_.clear();
    remote_telnet_->Receive(received, data_, replies_);
    data = data_;
    if (!replies_.empty() && !end_) {
      to_remote_.Tail() += replies_;
      WriteRemote();
    }
  }
  if (data.empty()) return got.status;
  last_data_ = clock_.Now();
  if (settings_.utf8) {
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
  return got.status;
}

void Bridge::BoardEnded(short revents) {
  if ((revents & POLLERR) == 0) {
    End(GateStatus::RemoteEnded, "the other board ended the call");
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(remote_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0) error = ECONNRESET;
  End(GateStatus::RemoteLost, std::string("the connection to the other board broke: ") + strerror(error));
}

void Bridge::ReadCaller() {
  const IoResult got = caller_.Read(buffer_.data(), buffer_.size());
  switch (got.status) {
    case IoResult::Status::WouldBlock:
      return;
    case IoResult::Status::End:
      End(GateStatus::CallerHungUp, "the caller hung up (the end of the line)");
      return;
    case IoResult::Status::Failed:
      End(GateStatus::CallerHungUp, std::string("the caller's line failed: ") + strerror(got.error));
      return;
    case IoResult::Status::Done:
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
    const IoResult put = host::lines::SendSome(remote_, bytes.data(), bytes.size());
    if (put.status == IoResult::Status::Failed) {
      End(GateStatus::RemoteLost, std::string("the connection to the other board broke: ") + strerror(put.error));
      return;
    }
    if (put.status != IoResult::Status::Done || put.bytes == 0) {
      remote_blocked_ = true;
      return;
    }
    to_remote_.Taken(put.bytes);
  }
  remote_blocked_ = false;
}

void Bridge::WriteCaller() {
  while (!to_caller_.Empty() && !caller_failed_) {
    const std::string_view bytes = to_caller_.View();
    const IoResult put = caller_.Write(bytes.data(), bytes.size());
    if (put.status == IoResult::Status::Failed) {
      End(GateStatus::CallerHungUp, std::string("the caller's line failed: ") + strerror(put.error));
      caller_failed_ = true;
      caller_blocked_ = false;
      return;
    }
    if (put.status != IoResult::Status::Done || put.bytes == 0) {
      caller_blocked_ = true;
      return;
    }
    to_caller_.Taken(put.bytes);
    caller_took_ += put.bytes;
  }
  caller_blocked_ = false;
}

void Bridge::PassOnTheBoardsLastOutput() {
  const bool one_caller_fd = OneCallerDescriptor();
  const short output_events = static_cast<short>(POLLOUT | (one_caller_fd ? CallerEndEvents() : 0));
  machine::Nanos last_taken = clock_.Now();
  uint64_t took = caller_took_;
  std::string why_not;  // why what is left did not reach the caller
  for (;;) {
    // The board's end has come, so a read of it never waits: what it still holds is read
    // as it can be held, up to its end.
    while (!remote_closed_ && to_caller_.Size() < kHeldBytes) {
      if (ReadRemote() != IoResult::Status::Done) CloseRemote();
    }
    WriteCaller();
    const machine::Nanos now = clock_.Now();
    if (caller_took_ != took) {
      took = caller_took_;
      last_taken = now;
    }
    if (to_caller_.Empty() && remote_closed_) return;
    if (caller_failed_) {
      why_not = "the caller hung up";
    } else if (host::HangUpSignalled()) {
      why_not = "a hang-up signal came";
    } else if (now - last_taken >= kCallerStallLimit) {
      why_not = "its line took nothing for " + std::to_string(SecondsOf(kCallerStallLimit)) + " s";
    }
    if (!why_not.empty()) break;
    std::array<pollfd, 2> fds{{{caller_.output(), output_events, 0}, {caller_.input(), CallerEndEvents(), 0}}};
    const timespec timeout = host::PollTimeoutUntil(last_taken + kCallerStallLimit, now);
    const int ready = ppoll(fds.data(), one_caller_fd ? 1 : 2, &timeout, &sleep_mask_);
    if (ready < 0 && errno != EINTR) {
      why_not = std::string("cannot wait: ") + strerror(errno);
      break;
    }
    const bool caller_ended = (fds[0].revents & POLLRDHUP) != 0 ||
                              (!one_caller_fd && (fds[1].revents & (POLLRDHUP | kHungUp)) != 0);
    if (caller_ended) {
      why_not = "the caller hung up";
      break;
    }
  }
  // What is left here, and what the connection still held (as the board sent it).
  int unread = 0;
  if (remote_closed_ || ioctl(remote_, FIONREAD, &unread) != 0 || unread < 0) unread = 0;
  end_->reason += "; " + std::to_string(to_caller_.Size() + static_cast<std::size_t>(unread)) +
                  " bytes of its last output did not reach the caller: " + why_not;
}

}  // namespace

BridgeEnd RunBridge(const CallerLine& caller, int remote, const BridgeSettings& settings,
                    const machine::MonotonicClock& clock) {
  Bridge bridge(caller, remote, settings, clock);
  return bridge.Run();
}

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
    const IoResult put = caller.Write(left.data(), left.size());
    if (put.status == IoResult::Status::Failed) return false;
    if (put.status == IoResult::Status::Done) {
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
