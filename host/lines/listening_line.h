// The line of a listen: binding whose port the door does not name on its command line: it
// listens, never holds the door's start, and takes a caller whenever one comes. Until then
// it is a modem without a call (DSR and CTS, no carrier; what is sent is dropped); from
// then on it is that caller's socket line, and the listening stops.
#pragma once

#include <memory>
#include <optional>

#include "host/lines/socket_line.h"
#include "host/lines/telnet_codec.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/serial_line.h"

namespace quorvel::host::lines {

class ListeningLine final : public machine::SerialLine, public TelnetSessionReport {
 public:
  // Takes ownership of the listening socket `listener` (made non-blocking here).
  ListeningLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int listener,
                std::optional<TelnetRole> telnet);
  ~ListeningLine() override;
  ListeningLine(const ListeningLine&) = delete;
  ListeningLine& operator=(const ListeningLine&) = delete;

  bool ReadyForByte() const override;
  void SendByte(uint8_t byte) override;
  void SetModemOutputs(machine::ModemOutputs outputs) override;
  void Flush() override;
  std::optional<uint8_t> TakeByte() override;
  // Only a caller's line has input to drop.
  void DropWaitingInput() override;
  machine::ModemInputs ReadModemInputs() const override;
  // The caller's session, once there is a caller.
  std::optional<TelnetAnomalies> TelnetAnomaliesAtClose() const override;

 private:
  void TakeCaller();
  void StopListening();

  PollWaiter& waiter_;
  const machine::MonotonicClock& clock_;
  int listener_;
  const std::optional<TelnetRole> telnet_;
  std::optional<machine::ModemOutputs> outputs_;  // as last driven, for the caller's line
  std::unique_ptr<SocketLine> caller_;
};

}  // namespace quorvel::host::lines
