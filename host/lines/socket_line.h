// A caller on a connected stream socket: one accepted from a listening socket, or one the
// board accepted and handed over. Carrier is present while the connection is open and has
// not reached its end; TCP keepalive makes a half-open connection end too. Dropping DTR
// hangs up: the connection is shut down after what was transmitted has been written.
// The end of the program only closes our descriptor, so a connection that the board also
// holds stays up for the board.
//
// With telnet the caller's bytes pass through the codec (commands dropped, line ends made
// one CR) and 0xFF is doubled on the way out; as the accepting end the line also opens the
// negotiation. Raw, bytes pass unchanged both ways.
#pragma once

#include <optional>

#include "host/lines/stream_line.h"
#include "host/lines/telnet_codec.h"

namespace quorvel::host::lines {

// TCP keepalive: the first probe after this much silence, then one per interval; the
// connection counts as gone after kKeepAliveProbes unanswered probes.
inline constexpr int kKeepAliveIdleSeconds = 30;
inline constexpr int kKeepAliveIntervalSeconds = 10;
inline constexpr int kKeepAliveProbes = 3;

// A line that may carry a telnet session, asked at the run's end how the session went.
class TelnetSessionReport {
 public:
  // The session's anomalies as they stand if the connection closes now
  // (TelnetCodec::AnomaliesAtClose); nothing when the line carries no telnet session (a
  // raw socket, or no caller yet). Changes nothing.
  virtual std::optional<TelnetAnomalies> TelnetAnomaliesAtClose() const = 0;

 protected:
  ~TelnetSessionReport() = default;
};

class SocketLine final : public StreamLine, public TelnetSessionReport {
 public:
  // Takes ownership of the connected socket `fd`. `telnet` is nothing for a raw line.
  // Keepalive (and, on TCP, no send delay: the line batches itself) is switched on where
  // the socket allows it.
  SocketLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int fd,
             std::optional<TelnetRole> telnet);
  ~SocketLine() override;

  std::optional<TelnetAnomalies> TelnetAnomaliesAtClose() const override;

 protected:
  IoResult ReadSome(char* buffer, std::size_t size) override;
  IoResult WriteSome(const char* bytes, std::size_t size) override;
  short InputEvents() const override;
  void Decode(std::string_view received, std::string& data, std::string& replies) override;
  void Encode(std::string_view transmitted, std::string& wire) override;

 private:
  const int fd_;
  std::optional<TelnetCodec> telnet_;
};

}  // namespace quorvel::host::lines
