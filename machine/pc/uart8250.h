// A UART of the 8250/16450 family, modelled from the register behaviour of its data sheet,
// with an optional 16550 variant whose FIFOs an earlier program left switched on.
//
// Time is not modelled bit by bit: a byte written to THR stays there until the next idle
// point (Pump), when the line takes it and THR is empty again; a received byte moves from
// the line into RBR at an idle point, and only while RBR is empty, so the line's own
// buffering is the flow control and no byte is ever overrun from the line. Only when the
// received-data interrupt is switched on does the line drop what waited on it until then
// (SerialLine::DropWaitingInput): nobody served the receiver before that.
#pragma once

#include <cstdint>

#include "machine/pc/hook.h"
#include "machine/pc/io_bus.h"
#include "machine/pc/uart8250_registers.h"
#include "machine/pc/uart_fifo.h"
#include "machine/serial_line.h"

namespace quorvel::machine::pc {

// The state of the UART when the program starts, as the board program left it.
struct UartSetup {
  uint16_t divisor = 12;            // 9600 bits per second
  uint8_t line_control = 0x03;      // 8 data bits, no parity, 1 stop bit
  uint8_t modem_control = 0x03;     // DTR and RTS raised: the caller is on line
  // A 16550 whose FIFOs were enabled by an earlier program with a receive trigger level
  // of 14 bytes: IIR reads carry bits 6-7, and the character time-out source can appear.
  bool fifos_left_on = false;
};

// One field per register, named after it, plus the hidden flip-flops the data sheet
// describes. Registers with two faces (RBR/THR, IIR/FCR) have one field per face.
struct UartRegisters {
  uint8_t rbr = 0;  // last byte read out of the receiver; what RBR reads when empty
  uint8_t ier = 0;
  uint8_t iir = iir::kNoInterruptPending;  // as last derived by UpdateInterrupt
  uint8_t fcr = 0;  // FIFO enable and trigger bits as last written (16550)
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t lsr = lsr::kTransmitterHoldingEmpty | lsr::kTransmitterEmpty;
  uint8_t msr = 0;
  uint8_t scr = 0;
  uint8_t dll = 0;
  uint8_t dlm = 0;
  // "THRE pending": the transmitter-empty interrupt's own flip-flop. Set when THR becomes
  // empty and when IER bit 1 is switched on with THR empty; reset by writing THR and by
  // an IIR read that reports it (and when IER bit 1 is switched off). It is why an empty
  // transmitter interrupts only once and not for as long as it stays empty.
  bool thre_pending = false;
  // 16550 character time-out: bytes wait in the receive FIFO below the trigger level
  // with no activity for an idle point (standing in for four character times). Reset by
  // reading RBR.
  bool timeout_pending = false;
  bool receiver_activity = false;  // a byte moved in or was read since the last idle point
  // The receiver and transmitter storage: RBR and THR (one byte each), or the 16-byte
  // FIFOs while those are enabled.
  UartFifo receiver;
  UartFifo transmitter;
};

class Uart8250 final : public IoDevice {
 public:
  static constexpr std::size_t kFifoBytes = UartFifo::kCapacity;

  Uart8250(SerialLine& line, UartSetup setup = {});
  // Not copied: the bus and the Pc refer to a UART by its address.
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // The UART's interrupt output as it reaches the PC's bus: INTRPT gated by OUT2, and
  // inactive in loop-back mode (the OUT2 pin is forced inactive then). Called once with
  // the level now, then on every change of it (never with the level it already had); the
  // receiver (the PIC) sees the edges.
  using OutputHook = Hook<bool>;
  void SetInterruptOutput(OutputHook hook);

  // Register access, `offset` from the base port.
  uint8_t Read(uint16_t offset) override;
  void Write(uint16_t offset, uint8_t value) override;

  // An idle point: the line takes what THR holds, a received byte moves into an empty
  // RBR (or FIFO room), the modem inputs are looked at. True when anything moved or
  // changed, so a waiting caller looks again before it sleeps.
  bool Pump();
  // Lets the line push out what it batched (after one or more idle points).
  void FlushLine() { line_.Flush(); }
  // The end of the program: what the transmitter holds (THR, or the transmit FIFO) goes
  // to the line as far as the line takes it, as the transmitter would still shift it out
  // after the program's last access, and the line is flushed. Received bytes and the
  // modem inputs are not looked at; no interrupt is delivered.
  void FinishTransmission();
  // True when the next idle point will change something by itself: THR holds a byte the
  // line is ready to take, or a 16550 character time-out is building up for bytes left
  // below the trigger level. A caller about to sleep idles once more instead.
  bool HasIdleWork() const;

  // The registers as they are, read without an access (which could change them).
  const UartRegisters& Registers() const { return regs_; }
  uint16_t Divisor() const { return static_cast<uint16_t>(regs_.dlm << 8 | regs_.dll); }
  bool FifosEnabled() const { return has_fifos_ && (regs_.fcr & fcr::kFifoEnable) != 0; }

  // --- For tests and the fuzz target ---------------------------------------------------
  // The interrupt output's level, as last passed on.
  bool InterruptOutput() const { return output_level_; }
  // True when IIR, LSR's derived bits and the interrupt output are what the registers
  // and pending conditions give now. Accesses that cannot change them skip the
  // derivation, so tests check this after every access.
  bool InterruptStateIsCurrent() const;

  // The interrupt sources, one bit each as the UART keeps them pending (see `sources_`).
  // The first four bits are those of IER that enable them; the time-out is enabled with
  // received data.
  enum Source : uint8_t {
    kReceivedDataSource = ier::kReceivedDataAvailable,  // received bytes at the trigger level
    kTransmitterEmptySource = ier::kTransmitterHoldingEmpty,  // THRE pending
    kLineStatusSource = ier::kReceiverLineStatus,  // an error bit of LSR
    kModemStatusSource = ier::kModemStatus,        // a change bit of MSR
    kCharacterTimeoutSource = 0x10,                // the 16550's character time-out
  };

 private:
  bool DivisorLatchAccess() const { return (regs_.lcr & lcr::kDivisorLatchAccess) != 0; }
  bool LoopBack() const { return (regs_.mcr & mcr::kLoopBack) != 0; }
  std::size_t Capacity() const { return FifosEnabled() ? kFifoBytes : 1; }
  std::size_t TriggerLevel() const;

  uint8_t ReadReceiver();
  uint8_t ReadInterruptId();
  uint8_t ReadLineStatus();
  uint8_t ReadModemStatus();
  void WriteTransmitter(uint8_t value);
  void WriteInterruptEnable(uint8_t value);
  // An IER write that changes IER's bits (`enabled`, bits 0-3).
  void ChangeInterruptEnable(uint8_t enabled);
  void WriteFifoControl(uint8_t value);
  void WriteLineControl(uint8_t value);
  void WriteModemControl(uint8_t value);

  // The transmitter's side of an idle point: what THR holds goes to the line while it is
  // ready (into the receiver in loop-back mode). True when a byte moved.
  bool ShiftOutTransmitter();
  // A byte reaching the receiver (from the line or looped back).
  void Receive(uint8_t byte);
  // Reads the modem inputs (from the line, or from MCR in loop-back) into MSR's upper
  // half and sets the change bits; true when an input changed. Inline up to the
  // comparison: every idle point looks, and the inputs almost always stay as they were.
  bool RefreshModemInputs() {
    const ModemInputs in = LoopBack() ? LoopedBackInputs() : line_.ReadModemInputs();
    if (in == seen_inputs_) return false;
    TakeModemInputs(in);
    return true;
  }
  // The inputs as loop-back mode wires them from MCR: DTR->DSR, RTS->CTS, OUT1->RI,
  // OUT2->DCD.
  ModemInputs LoopedBackInputs() const;
  // MSR's upper half from inputs that changed, with the change bits they set.
  void TakeModemInputs(ModemInputs in);
  // DTR/RTS as the pins drive them: from MCR, or inactive in loop-back mode.
  ModemOutputs EffectiveOutputs() const;
  // Tells the line DTR/RTS when they changed.
  void DriveModemOutputs();
  void TellLineParameters();

  // The sources as the registers and flip-flops give them; what `sources_` must equal.
  uint8_t SourcesFromRegisters() const;
  void SetSource(Source source, bool pending) {
    sources_ = pending ? static_cast<uint8_t>(sources_ | source)
                       : static_cast<uint8_t>(sources_ & ~source);
  }
  void SetThrePending(bool pending) {
    regs_.thre_pending = pending;
    SetSource(kTransmitterEmptySource, pending);
  }
  void SetTimeoutPending(bool pending) {
    regs_.timeout_pending = pending;
    SetSource(kCharacterTimeoutSource, pending);
  }
  // The received-data source's condition: bytes in the receiver at its trigger level.
  bool ReceivedAtTriggerLevel() const {
    const std::size_t received = regs_.receiver.size();
    return received != 0 && received >= TriggerLevel();
  }
  // After the receiver's contents, its capacity or trigger level changed.
  void NoteReceiverLevel();

  // What IIR, LSR and the interrupt output follow from: IER, the pending sources, the
  // receiver and transmitter contents, MCR's OUT2 and loop-back bits.
  struct InterruptState {
    uint8_t iir;
    uint8_t lsr;
    bool output;
    friend bool operator==(const InterruptState&, const InterruptState&) = default;
  };
  InterruptState DeriveInterrupt() const;
  // The one place that sets IIR, LSR's data-ready and transmitter-empty bits and the
  // interrupt output, from DeriveInterrupt. Called after every register access and line
  // event that may change what they follow from.
  void UpdateInterrupt();

  SerialLine& line_;
  const bool has_fifos_;
  UartRegisters regs_;
  ModemOutputs driven_outputs_;
  // The modem inputs as last read into MSR (all inactive before the first read).
  ModemInputs seen_inputs_;
  // The sources pending now, enabled or not; kept up to date by the accesses and idle
  // points that change a source's condition, so the derivation picks from it instead of
  // testing every register again.
  uint8_t sources_ = 0;
  // The sources IER enables, as bits of `sources_`.
  uint8_t enabled_sources_ = 0;
  OutputHook output_;
  bool output_level_ = false;
};

}  // namespace quorvel::machine::pc
