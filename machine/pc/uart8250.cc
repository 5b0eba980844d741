// Each register rule below follows the register descriptions of the 8250/16450 data sheet
// (which read or write sets or clears which condition), and those of the 16550 data sheet
// for the FIFO additions; the comment above each access function names the rule.
#include "machine/pc/uart8250.h"

#include <array>

namespace quorvel::machine::pc {
namespace {

// 16550 receive trigger levels selected by FCR bits 6-7.
constexpr std::array<std::size_t, 4> kTriggerLevels{1, 4, 8, 14};
// What an earlier program typically left in FCR: FIFOs on, trigger level 14.
constexpr uint8_t kFifosLeftOnControl = fcr::kFifoEnable | fcr::kTriggerLevelMask;

constexpr bool Has(uint8_t value, uint8_t bits) { return (value & bits) != 0; }

// The IIR source for each set of enabled pending sources (bits as Uart8250::Source),
// in the fixed priority: receiver line status, received data (and the 16550's time-out,
// at the same level), transmitter holding register empty, modem status.
constexpr std::array<uint8_t, 32> kIirByPendingSources = [] {
  std::array<uint8_t, 32> table{};
  for (std::size_t sources = 0; sources < table.size(); ++sources) {
    uint8_t source = iir::kNoInterruptPending;
    if ((sources & Uart8250::kLineStatusSource) != 0) {
      source = iir::kReceiverLineStatusSource;
    } else if ((sources & Uart8250::kReceivedDataSource) != 0) {
      source = iir::kReceivedDataSource;
    } else if ((sources & Uart8250::kCharacterTimeoutSource) != 0) {
      source = iir::kCharacterTimeoutSource;
    } else if ((sources & Uart8250::kTransmitterEmptySource) != 0) {
      source = iir::kTransmitterEmptySource;
    } else if ((sources & Uart8250::kModemStatusSource) != 0) {
      source = iir::kModemStatusSource;
    }
    table[sources] = source;
  }
  return table;
}();

}  // namespace

Uart8250::Uart8250(SerialLine& line, UartSetup setup)
    : line_(line), has_fifos_(setup.fifos_left_on) {
  regs_.dll = static_cast<uint8_t>(setup.divisor & 0xFF);
  regs_.dlm = static_cast<uint8_t>(setup.divisor >> 8);
  regs_.lcr = setup.line_control;
  regs_.mcr = setup.modem_control & mcr::kImplemented;
  if (setup.fifos_left_on) regs_.fcr = kFifosLeftOnControl;
  // The line sees the outputs and framing the board left; the change bits of MSR start
  // clear, as after the board's last read of it.
  driven_outputs_ = EffectiveOutputs();
  line_.SetModemOutputs(driven_outputs_);
  TellLineParameters();
  RefreshModemInputs();
  regs_.msr &= static_cast<uint8_t>(~msr::kDeltas);
  SetSource(kModemStatusSource, false);
  UpdateInterrupt();
}

void Uart8250::SetInterruptOutput(OutputHook hook) {
  output_ = hook;
  output_(output_level_);
}

std::size_t Uart8250::TriggerLevel() const {
  if (!FifosEnabled()) return 1;
  return kTriggerLevels[(regs_.fcr & fcr::kTriggerLevelMask) >> fcr::kTriggerLevelShift];
}

// Accesses that change none of the conditions UpdateInterrupt derives from (the
// divisor latch, LCR, MCR and scratch reads, IER reads, status reads with nothing to
// clear) skip it: it would give the same IIR, LSR and output again. Each access that may
// change a condition calls it itself; InterruptStateIsCurrent lets tests check that after
// every access.
//
// The reads that may change a condition, and the writes of FCR and MCR, are functions of
// their own and never inlined here: the frame they need (to keep a value across
// UpdateInterrupt, to make several calls) would otherwise be set up for every access, and
// a transfer reads four registers and writes two a byte.
uint8_t Uart8250::Read(uint16_t offset) {
  switch (static_cast<UartReg>(offset)) {
    case UartReg::Rbr:
      return DivisorLatchAccess() ? regs_.dll : ReadReceiver();
    case UartReg::Ier:
      return DivisorLatchAccess() ? regs_.dlm : regs_.ier;
    case UartReg::Iir:
      return ReadInterruptId();
    case UartReg::Lcr:
      return regs_.lcr;
    case UartReg::Mcr:
      return regs_.mcr;
    case UartReg::Lsr:
      return ReadLineStatus();
    case UartReg::Msr:
      return ReadModemStatus();
    case UartReg::Scr:
      return regs_.scr;
  }
  return 0;
}

void Uart8250::Write(uint16_t offset, uint8_t value) {
  switch (static_cast<UartReg>(offset)) {
    case UartReg::Thr:
      if (DivisorLatchAccess()) {
        regs_.dll = value;
        TellLineParameters();
      } else {
        WriteTransmitter(value);
      }
      return;
    case UartReg::Ier:
      if (DivisorLatchAccess()) {
        regs_.dlm = value;
        TellLineParameters();
      } else {
        WriteInterruptEnable(value);
      }
      return;
    case UartReg::Fcr:
      WriteFifoControl(value);
      return;
    case UartReg::Lcr:
      // LCR takes no part in the interrupt: only the line hears of it.
      WriteLineControl(value);
      return;
    case UartReg::Mcr:
      WriteModemControl(value);
      return;
    case UartReg::Lsr:
    case UartReg::Msr:
      // The data sheet reserves writes of LSR and MSR for factory testing; they are
      // ignored here.
      return;
    case UartReg::Scr:
      regs_.scr = value;
      return;
  }
}

// RBR read: hands out the oldest received byte and clears data ready once the receiver is
// empty; reading also resets the 16550's character time-out. With nothing received, RBR
// still holds the byte last read.
[[gnu::noinline]] uint8_t Uart8250::ReadReceiver() {
  if (regs_.receiver.empty() && !regs_.timeout_pending) return regs_.rbr;
  if (!regs_.receiver.empty()) {
    regs_.rbr = regs_.receiver.front();
    regs_.receiver.pop_front();
    regs_.receiver_activity = true;
    NoteReceiverLevel();
  }
  SetTimeoutPending(false);
  UpdateInterrupt();
  return regs_.rbr;
}

// IIR read: reading it while it names the transmitter-empty source resets THRE pending;
// the other sources are reset only by the register that serves them.
[[gnu::noinline]] uint8_t Uart8250::ReadInterruptId() {
  const uint8_t value = regs_.iir;
  if ((value & iir::kNoInterruptPending) == 0 &&
      (value & iir::kSourceMask) == iir::kTransmitterEmptySource) {
    SetThrePending(false);
    UpdateInterrupt();
  }
  return value;
}

// LSR read: overrun, parity, framing and break are reset by the read that reports them.
[[gnu::noinline]] uint8_t Uart8250::ReadLineStatus() {
  const uint8_t value = regs_.lsr;
  if (Has(value, lsr::kErrors)) {
    regs_.lsr &= static_cast<uint8_t>(~lsr::kErrors);
    SetSource(kLineStatusSource, false);
    UpdateInterrupt();
  }
  return value;
}

// MSR read: the upper half shows the inputs as they are now; the change bits are reset
// by the read that reports them.
[[gnu::noinline]] uint8_t Uart8250::ReadModemStatus() {
  RefreshModemInputs();
  const uint8_t value = regs_.msr;
  if (Has(value, msr::kDeltas)) {
    regs_.msr &= static_cast<uint8_t>(~msr::kDeltas);
    SetSource(kModemStatusSource, false);
    UpdateInterrupt();
  }
  return value;
}

// THR write: the byte goes into THR (or the transmit FIFO) for the transmitter; THR is no
// longer empty, which resets THRE pending. On the 16450 a write into a full THR replaces
// the byte that was waiting; a full FIFO drops the new one.
void Uart8250::WriteTransmitter(uint8_t value) {
  if (regs_.transmitter.size() < Capacity()) {
    regs_.transmitter.push_back(value);
  } else if (!FifosEnabled()) {
    regs_.transmitter.back() = value;
  }
  SetThrePending(false);
  UpdateInterrupt();
}

// IER write: only bits 0-3 exist. Switching bit 1 on while THR is empty sets THRE pending,
// so an idle transmitter interrupts at once; switching it off resets it. Rewriting IER
// with the bits it has changes nothing: a send does that for every byte, so it is told
// first, without the frame the change needs.
void Uart8250::WriteInterruptEnable(uint8_t value) {
  const auto enabled = static_cast<uint8_t>(value & ier::kImplemented);
  if (enabled != regs_.ier) ChangeInterruptEnable(enabled);
}

[[gnu::noinline]] void Uart8250::ChangeInterruptEnable(uint8_t enabled) {
  const uint8_t before = regs_.ier;
  regs_.ier = enabled;
  // Switching the received-data interrupt on is where a driver takes the receiver: what
  // waited on the line before is dropped there. What the receiver holds stays, for the
  // driver to read (or to flush, as an install does).
  if (!Has(before, ier::kReceivedDataAvailable) && Has(regs_.ier, ier::kReceivedDataAvailable)) {
    line_.DropWaitingInput();
  }
  enabled_sources_ = static_cast<uint8_t>(
      regs_.ier | (Has(regs_.ier, ier::kReceivedDataAvailable) ? kCharacterTimeoutSource : 0));
  if (Has(static_cast<uint8_t>(before ^ regs_.ier), ier::kTransmitterHoldingEmpty)) {
    SetThrePending(Has(regs_.ier, ier::kTransmitterHoldingEmpty) && regs_.transmitter.empty());
  }
  UpdateInterrupt();
}

// FCR write (16550 only; the 16450 has no register here): changing the enable bit clears
// both FIFOs, bits 1 and 2 clear one each, bits 6-7 pick the receive trigger level.
[[gnu::noinline]] void Uart8250::WriteFifoControl(uint8_t value) {
  if (!has_fifos_) return;
  const bool was_enabled = FifosEnabled();
  regs_.fcr = value & static_cast<uint8_t>(fcr::kFifoEnable | fcr::kTriggerLevelMask);
  const bool enabled = FifosEnabled();
  if (was_enabled != enabled || Has(value, fcr::kClearReceiveFifo)) {
    regs_.receiver.clear();
    SetTimeoutPending(false);
  }
  if (was_enabled != enabled || Has(value, fcr::kClearTransmitFifo)) {
    regs_.transmitter.clear();
  }
  NoteReceiverLevel();
  UpdateInterrupt();
}

void Uart8250::WriteLineControl(uint8_t value) {
  regs_.lcr = value;
  TellLineParameters();
}

// MCR write: bits 0-4 exist. DTR and RTS go to the line; in loop-back mode the outputs
// are forced inactive and feed the modem inputs instead (DTR->DSR, RTS->CTS, OUT1->RI,
// OUT2->DCD), which the inputs show at once.
[[gnu::noinline]] void Uart8250::WriteModemControl(uint8_t value) {
  regs_.mcr = value & mcr::kImplemented;
  DriveModemOutputs();
  RefreshModemInputs();
  UpdateInterrupt();
}

void Uart8250::Receive(uint8_t byte) {
  regs_.receiver_activity = true;
  if (regs_.receiver.size() < Capacity()) {
    regs_.receiver.push_back(byte);
    NoteReceiverLevel();
    return;
  }
  // Overrun (reachable only in loop-back: the line is asked only when there is room).
  // The 16450 overwrites RBR; the 16550 keeps its FIFO and loses the new byte.
  regs_.lsr |= lsr::kOverrunError;
  SetSource(kLineStatusSource, true);
  if (!FifosEnabled()) regs_.receiver.back() = byte;
}

ModemInputs Uart8250::LoopedBackInputs() const {
  ModemInputs in;
  in.data_set_ready = Has(regs_.mcr, mcr::kDataTerminalReady);
  in.clear_to_send = Has(regs_.mcr, mcr::kRequestToSend);
  in.ring_indicator = Has(regs_.mcr, mcr::kOut1);
  in.carrier_detect = Has(regs_.mcr, mcr::kOut2);
  return in;
}

// MSR's upper half always shows the inputs last seen.
void Uart8250::TakeModemInputs(ModemInputs in) {
  seen_inputs_ = in;
  const uint8_t now = static_cast<uint8_t>((in.clear_to_send ? msr::kClearToSend : 0) |
                                           (in.data_set_ready ? msr::kDataSetReady : 0) |
                                           (in.ring_indicator ? msr::kRingIndicator : 0) |
                                           (in.carrier_detect ? msr::kCarrierDetect : 0));
  const uint8_t before = regs_.msr & static_cast<uint8_t>(~msr::kDeltas);
  const uint8_t changed = before ^ now;
  uint8_t deltas = regs_.msr & msr::kDeltas;
  if (Has(changed, msr::kClearToSend)) deltas |= msr::kDeltaClearToSend;
  if (Has(changed, msr::kDataSetReady)) deltas |= msr::kDeltaDataSetReady;
  if (Has(changed, msr::kCarrierDetect)) deltas |= msr::kDeltaCarrierDetect;
  // Ring indicator reports only its trailing edge (the ring ending).
  if (Has(changed, msr::kRingIndicator) && Has(before, msr::kRingIndicator)) {
    deltas |= msr::kTrailingEdgeRingIndicator;
  }
  regs_.msr = static_cast<uint8_t>(now | deltas);
  SetSource(kModemStatusSource, deltas != 0);
}

ModemOutputs Uart8250::EffectiveOutputs() const {
  ModemOutputs out;
  if (!LoopBack()) {
    out.data_terminal_ready = Has(regs_.mcr, mcr::kDataTerminalReady);
    out.request_to_send = Has(regs_.mcr, mcr::kRequestToSend);
  }
  return out;
}

void Uart8250::DriveModemOutputs() {
  const ModemOutputs out = EffectiveOutputs();
  if (out == driven_outputs_) return;
  driven_outputs_ = out;
  line_.SetModemOutputs(out);
}

void Uart8250::TellLineParameters() { line_.SetLineParameters(Divisor(), regs_.lcr); }

// Inline in the idle point, which passes here for every byte a line carries.
inline bool Uart8250::ShiftOutTransmitter() {
  bool moved = false;
  const bool had_bytes = !regs_.transmitter.empty();
  while (!regs_.transmitter.empty() && (LoopBack() || line_.ReadyForByte())) {
    const uint8_t byte = regs_.transmitter.front();
    regs_.transmitter.pop_front();
    if (LoopBack()) {
      Receive(byte);
    } else {
      line_.SendByte(byte);
    }
    moved = true;
  }
  // THR becoming empty sets THRE pending.
  if (had_bytes && regs_.transmitter.empty()) SetThrePending(true);
  return moved;
}

bool Uart8250::Pump() {
  bool moved = ShiftOutTransmitter();

  // Receiver: bytes move in only while there is room, so none is overrun.
  if (!LoopBack()) {
    while (regs_.receiver.size() < Capacity()) {
      const std::optional<uint8_t> byte = line_.TakeByte();
      if (!byte) break;
      Receive(*byte);
      moved = true;
    }
  }
  bool timeout_began = false;
  if (FifosEnabled() && !regs_.receiver.empty() && !regs_.receiver_activity) {
    timeout_began = !regs_.timeout_pending;
    SetTimeoutPending(true);
  }
  regs_.receiver_activity = false;

  if (RefreshModemInputs()) moved = true;
  // An idle point that moved nothing and began no time-out leaves every condition as it
  // was (the usual case while a line is quiet).
  if (moved || timeout_began) UpdateInterrupt();
  return moved;
}

void Uart8250::FinishTransmission() {
  ShiftOutTransmitter();
  UpdateInterrupt();
  // Two flushes, as two idle points would give: the one in which the last bytes went
  // out, and a quiet one after it, so a line that holds its batch while the transmitter
  // is busy sees the text complete and pushes it out.
  line_.Flush();
  line_.Flush();
}

bool Uart8250::HasIdleWork() const {
  const bool transmit_ready =
      !regs_.transmitter.empty() && (LoopBack() || line_.ReadyForByte());
  const bool timeout_building = FifosEnabled() && !regs_.receiver.empty() &&
                                !regs_.timeout_pending &&
                                Has(regs_.ier, ier::kReceivedDataAvailable);
  return transmit_ready || timeout_building;
}

void Uart8250::NoteReceiverLevel() {
  SetSource(kReceivedDataSource, ReceivedAtTriggerLevel());
}

uint8_t Uart8250::SourcesFromRegisters() const {
  uint8_t sources = 0;
  if (Has(regs_.lsr, lsr::kErrors)) sources |= kLineStatusSource;
  if (ReceivedAtTriggerLevel()) sources |= kReceivedDataSource;
  if (regs_.timeout_pending) sources |= kCharacterTimeoutSource;
  if (regs_.thre_pending) sources |= kTransmitterEmptySource;
  if (Has(regs_.msr, msr::kDeltas)) sources |= kModemStatusSource;
  return sources;
}

// Inlined into UpdateInterrupt, which runs on most accesses of a transfer: the source is
// a pick from the pending sources IER enables, so it costs the same whatever is pending.
inline Uart8250::InterruptState Uart8250::DeriveInterrupt() const {
  const uint8_t source = kIirByPendingSources[sources_ & enabled_sources_];
  InterruptState state;
  state.iir = static_cast<uint8_t>(source | (FifosEnabled() ? iir::kFifosEnabled : 0));
  state.lsr = static_cast<uint8_t>((regs_.lsr & lsr::kErrors) |
                                   (regs_.receiver.empty() ? 0 : lsr::kDataReady) |
                                   (regs_.transmitter.empty() ? lsr::kTransmitterHoldingEmpty |
                                                                    lsr::kTransmitterEmpty
                                                              : 0));
  // Interrupting, OUT2 on and not in loop-back.
  state.output = (source & iir::kNoInterruptPending) == 0 &&
                 (regs_.mcr & (mcr::kOut2 | mcr::kLoopBack)) == mcr::kOut2;
  return state;
}

bool Uart8250::InterruptStateIsCurrent() const {
  return sources_ == SourcesFromRegisters() &&
         DeriveInterrupt() == InterruptState{regs_.iir, regs_.lsr, output_level_};
}

void Uart8250::UpdateInterrupt() {
  const InterruptState state = DeriveInterrupt();
  regs_.iir = state.iir;
  regs_.lsr = state.lsr;
  // The receiver of the output sees edges only, so a level that stayed the same is not
  // passed on: most register accesses change nothing here.
  if (state.output == output_level_) return;
  output_level_ = state.output;
  output_(state.output);
}

}  // namespace quorvel::machine::pc
