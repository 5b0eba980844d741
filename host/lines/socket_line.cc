#include "host/lines/socket_line.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/lines/hang_up_signals.h"

namespace quorvel::machine {
namespace {

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// Failures are ignored: a socket that is not TCP (a local socket pair) has no keepalive
// and no send delay.
void TuneConnection(int fd) {
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

SocketLine::SocketLine(PollWaiter& waiter, const MonotonicClock& clock, int fd,
                       std::optional<TelnetRole> telnet)
    : StreamLine(waiter, clock, fd, fd), fd_(fd) {
  TuneConnection(fd_);
  if (telnet) telnet_.emplace(*telnet);
  Start();
  if (telnet_) SendRaw(telnet_->Greeting());
}

SocketLine::~SocketLine() {
  Shutdown();
  close(fd_);
}

void SocketLine::SetModemOutputs(ModemOutputs outputs) {
  const bool dropped = terminal_ready_ && !outputs.data_terminal_ready;
  terminal_ready_ = outputs.data_terminal_ready;
  if (!dropped || Closed()) return;
  // Hang-up: what the UART transmitted is written first; the shutdown then sends it on
  // before the end of the connection.
  Drain(kOutboundDrainLimit);
  shutdown(fd_, SHUT_RDWR);
  CloseStream();
}

ModemInputs SocketLine::ReadModemInputs() const {
  ModemInputs in;
  in.clear_to_send = true;
  in.data_set_ready = true;
  in.carrier_detect = StreamOpen() && !HangUpSignalled();
  return in;
}

StreamLine::IoResult SocketLine::ReadSome(char* buffer, std::size_t size) {
  const ssize_t got = recv(fd_, buffer, size, MSG_DONTWAIT);
  if (got > 0) return {IoResult::Status::Done, static_cast<std::size_t>(got)};
  if (got == 0) return {IoResult::Status::End, 0};
  return {WouldBlock(errno) ? IoResult::Status::WouldBlock : IoResult::Status::Failed, 0};
}

StreamLine::IoResult SocketLine::WriteSome(const char* bytes, std::size_t size) {
  const ssize_t put = send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (put >= 0) return {IoResult::Status::Done, static_cast<std::size_t>(put)};
  return {WouldBlock(errno) ? IoResult::Status::WouldBlock : IoResult::Status::Failed, 0};
}

// The peer's shutdown is seen without reading everything before it.
short SocketLine::InputEvents() const { return POLLIN | POLLRDHUP; }

void SocketLine::Decode(std::string_view received, std::string& data, std::string& replies) {
  if (telnet_) {
    telnet_->Receive(received, data, replies);
  } else {
    data.append(received);
  }
}

void SocketLine::Encode(uint8_t byte, std::string& wire) {
  if (telnet_) {
    TelnetCodec::Encode(byte, wire);
  } else {
    wire.push_back(static_cast<char>(byte));
  }
}

}  // namespace quorvel::machine
