#include "host/lines/stream_line.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace quorvel::host::lines {
namespace {

constexpr std::size_t kReadChunkBytes = 4096;
// poll(2) reports POLLHUP and POLLERR even when not asked for; they lead to a read, whose result
// tells whether the stream has ended.
constexpr short kInputTrouble = POLLIN | POLLHUP | POLLERR;

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// The bytes that can be read from `fd` now; 0 when it cannot tell.
std::size_t BytesWaiting(int fd) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<std::size_t>(waiting);
}

// True when a read of `fd` would not block: the descriptors of standard input and output
// are shared with the board and stay blocking.
bool ReadableNow(int fd) {
  // The zero timeout makes this a pure query. A hang-up without POLLIN counts as not readable.
  pollfd readable{fd, POLLIN, 0};
  return poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0;
}

}  // namespace

StreamLine::StreamLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd,
                       int output_fd)
    : waiter_(waiter), clock_(clock), input_fd_(input_fd), output_fd_(output_fd) {}

StreamLine::~StreamLine() {
  // A nonzero mask means a watch whose callback holds this object is still registered. With one
  // descriptor for both directions, watched_input_ alone tracks it.
  if (watched_input_ != 0) waiter_.Unwatch(input_fd_);
  if (watched_output_ != 0) waiter_.Unwatch(output_fd_);
  waiter_.RemoveSource(*this);
}

void StreamLine::Start() {
  // Set before UpdateWatch, which asks for no events until the line has started.
  started_ = true;
  waiter_.AddSource(*this);
  UpdateWatch();
}

void StreamLine::Shutdown() {
  if (shut_down_) return;
  // Must run before closed_ is set, because a closed stream is no longer open for the drain, and
  // from the subclass destructor, because WriteSome is gone once the base destructor runs.
  if (StreamOpen()) Drain(kOutboundDrainLimit);
  shut_down_ = true;
  closed_ = true;
  UpdateWatch();
  waiter_.RemoveSource(*this);
}

void StreamLine::SetModemOutputs(machine::ModemOutputs outputs) {
  // Only a fall from high to low hangs up. DTR starts as low here, so driving it low at first does
  // nothing.
  const bool dropped = terminal_ready_ && !outputs.data_terminal_ready;
  terminal_ready_ = outputs.data_terminal_ready;
  if (dropped && !closed_) HangUp();
}

machine::ModemInputs StreamLine::ReadModemInputs() const {
  machine::ModemInputs in;
  in.clear_to_send = true;
  in.data_set_ready = true;
  in.carrier_detect = StreamOpen();
  return in;
}

void StreamLine::HangUp() {
  Drain(kOutboundDrainLimit);
  if (IsSocket(input_fd_)) shutdown(input_fd_, SHUT_RDWR);
  if (output_fd_ != input_fd_ && IsSocket(output_fd_)) shutdown(output_fd_, SHUT_RDWR);
  CloseStream();
}

short StreamLine::InputEvents() const { return POLLIN; }

void StreamLine::Decode(std::string_view received, std::string& data, std::string& /*replies*/) {
  data.append(received);
}

void StreamLine::Encode(std::string_view transmitted, std::string& wire) { wire.append(transmitted); }

void StreamLine::SendByte(uint8_t byte) {
  if (!StreamOpen()) return;
  // Makes room in the fixed store, so the index below stays within it.
  if (transmitted_count_ == transmitted_.size()) EncodeTransmitted();
  transmitted_[transmitted_count_++] = static_cast<char>(byte);
  // Encoded at once when its wire bytes could take the batch to the limit, so that the
  // limit is told exactly while bytes wait unencoded.
  if (outbound_.size() + kMaxWireBytesPerByte * transmitted_count_ >= kOutboundLimitBytes) {
    // With 65000 bytes in outbound_, the 268th waiting byte gets here: 65000 + 2 * 268 = 65536. At
    // 267 the worst case is 65534, still below the limit.
    EncodeTransmitted();
  }
  sent_since_flush_ = true;
  wake_reported_ = false;
}

void StreamLine::EncodeTransmitted() {
  if (transmitted_count_ == 0) return;
  Encode(std::string_view(transmitted_.data(), transmitted_count_), outbound_);
  transmitted_count_ = 0;
}

void StreamLine::Flush() {
  EncodeTransmitted();
  // The first Flush after a byte finds the flag set and only clears it; a second one with no byte
  // between finds it clear and writes even a small batch.
  const bool text_complete = !sent_since_flush_;
  sent_since_flush_ = false;
  if (outbound_.empty() || write_blocked_) return;
  if (text_complete || outbound_.size() >= kOutboundBatchBytes) WriteOut();
}

std::optional<uint8_t> StreamLine::TakeByte() {
  if (inbound_next_ >= inbound_.size()) return std::nullopt;
  const auto byte = static_cast<uint8_t>(inbound_[inbound_next_++]);
  // Taking a byte only moves the index; the storage is emptied when the last one is gone, which
  // avoids shifting the string for each byte.
  if (inbound_next_ == inbound_.size()) {
    inbound_.clear();
    inbound_next_ = 0;
  }
  wake_reported_ = false;
  UpdateWatch();  // room again: input may be watched once more
  return byte;
}

void StreamLine::DropWaitingInput() {
  inbound_.clear();
  inbound_next_ = 0;
  if (started_ && StreamOpen()) {
    // Counted once: a peer that goes on sending cannot keep this from returning.
    std::size_t waiting = BytesWaiting(input_fd_);
    std::array<char, kReadChunkBytes> buffer;
    std::string dropped;
    std::string replies;
    // With 10000 bytes counted and full reads, this takes 4096, 4096 and 1808, then stops even if
    // more has come.
    while (waiting > 0 && ReadableNow(input_fd_)) {
      const IoResult result = ReadSome(buffer.data(), std::min(waiting, buffer.size()));
      if (result.status != IoResult::Status::Done || result.bytes == 0) break;
      waiting -= std::min(waiting, result.bytes);
      dropped.clear();
      Decode(std::string_view(buffer.data(), result.bytes), dropped, replies);
    }
    SendRaw(replies);
  }
  wake_reported_ = false;
  UpdateWatch();  // room again: input may be watched once more
}

std::optional<machine::Nanos> StreamLine::NextEventTime() const {
  if (wake_reported_) return std::nullopt;
  const bool holds_input = inbound_next_ < inbound_.size();
  // A blocked batch asks for no wake, since the POLLOUT watch brings the line back when there is
  // room.
  const bool holds_batch = !(outbound_.empty() && transmitted_count_ == 0) && !write_blocked_;
  if (!holds_input && !holds_batch) return std::nullopt;
  wake_reported_ = true;
  return clock_.Now();
}

void StreamLine::SendRaw(std::string_view wire) {
  if (!StreamOpen() || wire.empty()) return;
  // Needed because the raw bytes bypass Encode and would otherwise overtake bytes still in the
  // fixed store.
  EncodeTransmitted();  // what was transmitted before goes on the wire first
  outbound_.append(wire);
  WriteOut();
}

void StreamLine::Drain(machine::Nanos limit) {
  const machine::Nanos deadline = clock_.Now() + limit;
  WriteOut();
  // Polls the descriptor directly, outside the waiter. A timeout or EINTR goes round again and is
  // ended by the deadline; what is unwritten then stays in outbound_.
  while (!outbound_.empty() && write_blocked_ && !output_failed_) {
    const machine::Nanos now = clock_.Now();
    if (now >= deadline) break;
    pollfd writable{output_fd_, POLLOUT, 0};
    const int ready = poll(&writable, 1, PollMillisecondsUntil(deadline, now));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      write_blocked_ = false;
      WriteOut();
    }
  }
}

void StreamLine::CloseStream() {
  closed_ = true;
  inbound_.clear();
  inbound_next_ = 0;
  outbound_.clear();
  transmitted_count_ = 0;
  write_blocked_ = false;
  UpdateWatch();
}

void StreamLine::ReadIn() {
  const std::size_t held = inbound_.size() - inbound_next_;
  if (held >= kInboundLimitBytes) return;
  std::array<char, kReadChunkBytes> buffer;
  // Limits the read to the free space: with 1000 bytes held, at most 3096 are read.
  const std::size_t room = std::min(kInboundLimitBytes - held, buffer.size());
  const IoResult result = ReadSome(buffer.data(), room);
  switch (result.status) {
    case IoResult::Status::Done: {
      if (result.bytes == 0) break;
      // Taken bytes are removed before Decode appends, so the string does not grow by its used-up
      // front.
      if (inbound_next_ > 0) {
        inbound_.erase(0, inbound_next_);
        inbound_next_ = 0;
      }
      std::string replies;
      Decode(std::string_view(buffer.data(), result.bytes), inbound_, replies);
      wake_reported_ = false;
      SendRaw(replies);
      break;
    }
    case IoResult::Status::WouldBlock:
      break;
    case IoResult::Status::End:
    case IoResult::Status::Failed:
      // Bytes already in inbound_ are kept and can still be taken, though carrier drops at once.
      input_ended_ = true;
      break;
  }
}

// Not WriteAll: the descriptor is non-blocking, and what the peer does not take yet stays
// in outbound_ until poll(2) reports room, so a slow caller never holds up the door.
void StreamLine::WriteOut() {
  EncodeTransmitted();
  while (!outbound_.empty() && !output_failed_) {
    const IoResult result = WriteSome(outbound_.data(), outbound_.size());
    if (result.status == IoResult::Status::Done && result.bytes > 0) {
      outbound_.erase(0, result.bytes);
      continue;
    }
    // Zero bytes accepted counts as blocked; retrying at once could loop without progress.
    if (result.status == IoResult::Status::Done || result.status == IoResult::Status::WouldBlock) {
      write_blocked_ = true;
      UpdateWatch();
      return;
    }
    output_failed_ = true;
    outbound_.clear();
  }
  write_blocked_ = false;
  UpdateWatch();
}

void StreamLine::OnReady(short revents, bool input_side, bool output_side) {
  if (output_side && (revents & (POLLOUT | POLLHUP | POLLERR)) && write_blocked_) {
    write_blocked_ = false;
    WriteOut();
  }
  // Evaluated after the write, whose UpdateWatch may have started or stopped input watching. The
  // mask matters because a shared descriptor keeps POLLOUT in watched_input_ as well.
  const bool reading = (watched_input_ & InputEvents()) != 0;
  if (input_side && reading && (revents & (kInputTrouble | InputEvents()))) ReadIn();
  UpdateWatch();
}

void StreamLine::UpdateWatch() {
  // Nothing more is read while the caller does not take what is sent: the answers its
  // requests earn would otherwise pile up without bound.
  const bool want_input = started_ && StreamOpen() &&
                          inbound_.size() - inbound_next_ < kInboundLimitBytes &&
                          BelowOutboundLimit();
  const short input = want_input ? InputEvents() : 0;
  // Asked for only while blocked: an idle descriptor is nearly always writable and would wake the
  // waiter continually.
  const short output = started_ && write_blocked_ && StreamOpen() ? POLLOUT : 0;
  const auto apply = [this](int fd, short events, short& watched, bool input_side,
                            bool output_side) {
    // The waiter is called only when the mask changes, so the frequent calls from TakeByte cost
    // little.
    if (events == watched) return;
    watched = events;
    if (events == 0) {
      waiter_.Unwatch(fd);
      return;
    }
    waiter_.Watch(fd, events, [this, input_side, output_side](short revents) {
      OnReady(revents, input_side, output_side);
    });
  };
  if (input_fd_ == output_fd_) {
    // One descriptor gets a single watch with both masks joined, and its callback serves both
    // sides.
    apply(input_fd_, static_cast<short>(input | output), watched_input_, true, true);
  } else {
    apply(input_fd_, input, watched_input_, true, false);
    apply(output_fd_, output, watched_output_, false, true);
  }
}

}  // namespace quorvel::host::lines
