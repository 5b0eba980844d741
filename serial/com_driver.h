// The interrupt-driven driver for one PC serial port: install and uninstall, the interrupt
// handler with its two ring buffers, and the Com* operations the door calls. It reaches
// the hardware only through the emulated PC's interfaces (port I/O on the bus, the
// interrupt flag, the vector table) and DOS memory blocks.
//
// While the driver is not installed every operation that would touch the port does
// nothing and every query gives 0 or the empty text; none of them reports an error, and
// ComOpen alone gives a result code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "machine/dos/dos_memory.h"
#include "machine/pc/pc.h"
#include "machine/pc/pic8259.h"
#include "machine/pc/port_window.h"
#include "machine/pc/uart8250_registers.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "serial/com_state.h"
#include "serial/ring_buffer.h"

namespace quorvel::serial {

// Grows (n >= 0) or shrinks (n < 0) the program's memory pool by n bytes; gives the new
// size. May raise (error 7 when a grow finds no memory at all).
using PoolResizer = std::function<int32_t(int32_t bytes, rt::Site site)>;

// How long a send waits for room in a full transmit buffer without any byte leaving it
// before it gives up on the rest of its text (a caller's line that takes nothing: a
// stopped terminal, a peer that reads no more). The manual states it.
inline constexpr std::chrono::nanoseconds kSendStallLimit = std::chrono::seconds(5);

class ComDriver {
 public:
  // `pool_resize` may be empty: the pool steps then do nothing. The Pc and the memory
  // must outlive the driver.
  ComDriver(machine::pc::Pc& pc, machine::dos::DosMemory& memory, PoolResizer pool_resize);
  ComDriver(const ComDriver&) = delete;
  ComDriver& operator=(const ComDriver&) = delete;
  // Removes an installed driver (as ComUninstall) so no vector is left pointing at it.
  ~ComDriver();

  // --- The serial interface ------------------------------------------------------------

  // Shrinks the memory pool by rxSize + txSize + 64 bytes (signed 16-bit sizes summed in
  // 32 bits), whatever follows, then installs on `port` and gives the result code (0..3)
  // for the caller's result variable. A failing pool step raises before anything is
  // installed.
  int16_t ComOpen(int16_t port, int16_t rxSize, int16_t txSize);
  // Uninstalls (nothing when not installed), then grows the memory pool by 999999 bytes,
  // which may raise error 7. Queued bytes not yet sent are never sent.
  void ComClose();
  // Sets the divisor latch to 115200 / rate. Ignores rates below 2, negative rates and
  // rates of 65536 or more, leaving the divisor the UART had.
  void ComSetRate(int32_t rate);
  // Writes LCR from the parity letter and the data and stop bit counts (unchecked).
  void ComSetLine(const rt::Text& parity, int16_t dataBits, int16_t stopBits);
  // Enables interrupts, then queues the text's bytes; ComSendLine adds CR LF. An empty
  // text queues nothing, not even the line end. Returns once the last byte is queued. If
  // the transmit buffer stays full with no byte leaving for kSendStallLimit, the rest of
  // the text (and its line end) is dropped; a later send that still finds it full with
  // nothing gone drops at once instead of waiting again.
  void ComSend(const rt::Text& text);
  void ComSendLine(const rt::Text& text);
  // The next received byte as a one-byte text; the empty text when none is waiting or
  // the driver is not installed. The result is also kept in ReadResult().
  rt::Text ComReadChar();
  // -1 while the UART reports carrier detect, else 0 (and 0 when not installed).
  int16_t ComCarrier();
  // Raises DTR for a non-zero flag, drops it for 0; the other MCR bits keep their values.
  void ComSetDtr(int16_t flag);
  // Empty the receive / transmit ring (head, tail and count to 0), installed or not.
  void ComFlushIn();
  void ComFlushOut();
  // The rings' counts, installed or not.
  uint16_t ComInCount() const { return state_.RxCount; }
  uint16_t ComOutCount() const { return state_.TxCount; }
  // How many times a send has given up after waiting kSendStallLimit: once per stall, as
  // the sends that follow while nothing has left drop at once without waiting. For a run's
  // log; it changes nothing of what is sent.
  uint32_t SendStalls() const { return send_stalls_; }

  // --- The low half ----------------------------------------------------------------------

  // Takes over the port: result 0 installed, 1 already installed (nothing changed), 2 port
  // number not 1..4 (no port touched) or no UART answers (IER was written 0), 3 a buffer
  // block refused (IER stays 0; the receive block is given back if the transmit block was
  // refused). Every failure leaves the driver not installed.
  int16_t ComInstall(int16_t port, int16_t rxSize, int16_t txSize);
  // Gives the port back as found, except that DTR stays raised if it is raised now; the
  // other 8259 mask bits keep their current values. Nothing when not installed.
  void ComUninstall();
  // The handler on the port's vector. Runs with interrupts disabled and never enables
  // them; serves one byte per pending source until IIR reports none, then writes one
  // end of interrupt.
  void ComInterruptHandler();
  // Queues `bytes` one at a time, waiting for room while the ring is full. False when the
  // wait gave up (the bytes from there on were dropped).
  bool ComQueueBytes(std::span<const uint8_t> bytes);

  // For the program's end hook on a way out that does not pass through ComClose: removes
  // an installed driver as ComUninstall would. Never raises.
  void RemoveForFatalExit() noexcept;

  // --- For tests and the fuzz target ----------------------------------------------------
  const ComState& State() const { return state_; }
  const ComReadResult& ReadResult() const { return read_result_; }
  // The code address of ComInterruptHandler, as it is set into the vector.
  machine::pc::FarAddress HandlerAddress() const { return handler_address_; }

 private:
  // The UART's registers at the installed port and the interrupt controller's. Inline:
  // the handler and the send make most of the program's port accesses.
  machine::pc::PortWindow<machine::pc::UartReg> Uart() {
    return {pc_.bus(), state_.BasePort};
  }
  machine::pc::PortWindow<machine::pc::PicReg> Pic() {
    return {pc_.bus(), machine::pc::kPicBasePort};
  }
  uint8_t In(machine::pc::UartReg reg) { return Uart().In(reg); }
  void Out(machine::pc::UartReg reg, uint8_t value) { Uart().Out(reg, value); }
  RingView RxRing() {
    return RingView(state_.RxBuffer.bytes, state_.RxSize, state_.RxHead, state_.RxTail,
                    state_.RxCount);
  }
  RingView TxRing() {
    return RingView(state_.TxBuffer.bytes, state_.TxSize, state_.TxHead, state_.TxTail,
                    state_.TxCount);
  }
  // A block of size / 16 + 1 paragraphs; nothing (nothing held) when DOS refuses it.
  std::optional<BufferBlock> AllocateBuffer(uint16_t size);
  void FreeBuffers();
  void ServeTransmitter();
  void ServeReceiver();
  // Waits with interrupts enabled, idling the machine and sleeping in between, until the
  // transmit ring has room; false when it gave up (see ComSend). The ring with room, as
  // for most bytes of a send, is told inline.
  bool WaitForTransmitRoom() {
    if (state_.TxCount < state_.TxSize) {
      transmit_stalled_ = false;
      return true;
    }
    return WaitForRoomInFullRing();
  }
  bool WaitForRoomInFullRing();
  void ResizePool(int32_t bytes, rt::Site site);

  machine::pc::Pc& pc_;
  machine::dos::DosMemory& memory_;
  PoolResizer pool_resize_;
  ComState state_;
  ComReadResult read_result_;
  machine::pc::FarAddress handler_address_;
  // Set when a send gave up on a full transmit ring; cleared when a byte has left.
  bool transmit_stalled_ = false;
  uint32_t send_stalls_ = 0;
};

}  // namespace quorvel::serial
