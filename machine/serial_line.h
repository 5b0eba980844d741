// The far end of a UART's serial connection, as the UART sees it: a modem or whatever host
// resource stands in for one. The UART model talks only to this interface; each endpoint
// (no connection, a local stand-in, a simulated line, later host ttys and sockets) is one
// class behind it.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace quorvel::machine {

// Modem control outputs, UART -> line.
struct ModemOutputs {
  bool data_terminal_ready = false;
  bool request_to_send = false;
  friend constexpr bool operator==(const ModemOutputs&, const ModemOutputs&) = default;
};

// Modem status inputs, line -> UART.
struct ModemInputs {
  bool clear_to_send = false;
  bool data_set_ready = false;
  bool ring_indicator = false;
  bool carrier_detect = false;
  // As one word: the UART compares the inputs on every idle point, and four byte compares
  // of a value returned in a register cost it some ten instructions more.
  friend constexpr bool operator==(const ModemInputs& a, const ModemInputs& b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
  }
};
static_assert(sizeof(ModemInputs) == sizeof(uint32_t));

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // UART -> line. The transmitter hands a byte over only while the line is ready for one;
  // a line that is not ready keeps the UART's transmit holding register full, which is
  // how a slow or stuck line paces the driver.
  virtual bool ReadyForByte() const = 0;
  virtual void SendByte(uint8_t byte) = 0;
  // DTR and RTS as the UART now drives them; called when they change.
  virtual void SetModemOutputs(ModemOutputs outputs) = 0;
  // The divisor latch and line control register, when either is written; a line that
  // has no use for the framing ignores them.
  virtual void SetLineParameters(uint16_t /*divisor*/, uint8_t /*line_control*/) {}
  // An idle point: a line that batches what it was given pushes it out now.
  virtual void Flush() {}

  // Line -> UART. The next received byte, or nothing when none is waiting. The UART asks
  // only when it has room, so a byte stays in the line's own buffering until then.
  virtual std::optional<uint8_t> TakeByte() = 0;
  virtual ModemInputs ReadModemInputs() const = 0;
  // The UART's received-data interrupt was switched on: a driver has taken the receiver,
  // and what waits on the line from before is nobody's input. It is dropped, as on a PC
  // the bytes that reached a UART nobody served were overrun, and the last one flushed by
  // the driver's install. A line that speaks a protocol still handles what it drops (it
  // answers the requests among it), so its own state stays whole. The default, for a
  // line with no input of its own, drops nothing.
  virtual void DropWaitingInput() {}

};

}  // namespace quorvel::machine
