#include "host/lines/socket_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace quorvel::host::lines {
namespace {

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// Failures are ignored: a socket that is not TCP (a local socket pair) has no keepalive
// and no send delay.
void TuneConnection(int fd) {
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // A silent, vanished peer is given up after about 30 + 3 * 10 = 60 seconds.
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

}  // namespace

SocketLine::SocketLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int fd,
                       std::optional<TelnetRole> telnet)
    : StreamLine(waiter, clock, fd, fd), fd_(fd) {
  TuneConnection(fd_);
  // The codec has to exist before anything is decoded, or telnet bytes would pass as raw data.
  if (telnet) telnet_.emplace(*telnet);
  Start();
  if (telnet_) SendRaw(telnet_->Greeting());
}

SocketLine::~SocketLine() {
  // Must come before the close and in this destructor: once the base's destructor runs, fd_ is
  // closed and the overrides here are gone.
  Shutdown();
  close(fd_);
}

std::optional<TelnetAnomalies> SocketLine::TelnetAnomaliesAtClose() const {
  if (!telnet_) return std::nullopt;
  return telnet_->AnomaliesAtClose();
}

StreamLine::IoResult SocketLine::ReadSome(char* buffer, std::size_t size) {
  return ReceiveSome(fd_, buffer, size);
}

StreamLine::IoResult SocketLine::WriteSome(const char* bytes, std::size_t size) {
  return SendSome(fd_, bytes, size);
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

void SocketLine::Encode(std::string_view transmitted, std::string& wire) {
  if (!telnet_) {
    wire.append(transmitted);
    return;
  }
  // With telnet, the bytes 41 FF go out as 41 FF FF.
  for (const char byte : transmitted) TelnetCodec::Encode(static_cast<uint8_t>(byte), wire);
}

}  // namespace quorvel::host::lines
