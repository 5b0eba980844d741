#include "machine/pc/pc.h"

namespace quorvel::machine::pc {
namespace {

constexpr uint8_t kFirstHardwareVector = Pic8259::kFirmwareVectorBase;
constexpr uint8_t kLastHardwareVector = Pic8259::kFirmwareVectorBase + Pic8259::kIrqCount - 1;

}  // namespace

Pc::Pc(const MonotonicClock& clock, Waiter& waiter)
    : clock_(clock), waiter_(waiter), last_host_look_(clock.Now()) {
  bus_.Map(kPicCommandPort, kPicPortCount, pic_);
  vectors_.PlaceHandler(kFirmwareIrqHandler,
                        [this] { bus_.Write(kPicCommandPort, kNonSpecificEoi); });
  vectors_.PlaceHandler(kFirmwareIret, [] {});
  for (int vector = 0; vector < VectorTable::kVectorCount; ++vector) {
    const bool hardware = vector >= kFirstHardwareVector && vector <= kLastHardwareVector;
    vectors_.Set(static_cast<uint8_t>(vector), hardware ? kFirmwareIrqHandler : kFirmwareIret);
  }
  bus_.SetAfterAccess(Hook<>{&Pc::DeliverIfDue, this});
  cpu_.SetOnEnable(Hook<>{&Pc::DeliverIfDue, this});
  for (size_t slot = 0; slot < kSerialPortCount; ++slot) {
    wires_[slot] = SerialWire{this, static_cast<uint8_t>(1u << slot),
                              static_cast<uint8_t>(kSerialSlots[slot].irq)};
  }
}

Pc::~Pc() {
  // No delivery while the parts go away.
  bus_.SetAfterAccess(Hook<>{});
  cpu_.SetOnEnable(Hook<>{});
  for (auto& uart : uarts_) {
    if (uart) uart->SetInterruptOutput(Uart8250::OutputHook{});
  }
}

Uart8250* Pc::AttachUart(int port_number, SerialLine& line, UartSetup setup) {
  if (port_number < 1 || port_number > kSerialPortCount) return nullptr;
  const int index = port_number - 1;
  const SerialSlot& slot = kSerialSlots[static_cast<size_t>(index)];
  std::unique_ptr<Uart8250>& place = uarts_[static_cast<size_t>(index)];
  if (place) {
    bus_.Unmap(*place);
    place->SetInterruptOutput(Uart8250::OutputHook{});
  }
  place = std::make_unique<Uart8250>(line, setup);
  ListAttached();
  bus_.Map(slot.base_port, kUartPortCount, *place);
  // The new UART's first call gives the slot's level, replacing what the old one drove.
  place->SetInterruptOutput(
      Uart8250::OutputHook{&Pc::DriveSerialIrq, &wires_[static_cast<size_t>(index)]});
  return place.get();
}

void Pc::ListAttached() {
  attached_count_ = 0;
  for (const auto& uart : uarts_) {
    if (uart) attached_[attached_count_++] = uart.get();
  }
}

Uart8250* Pc::UartAt(int port_number) {
  if (port_number < 1 || port_number > kSerialPortCount) return nullptr;
  return uarts_[static_cast<size_t>(port_number - 1)].get();
}

void Pc::DeliverIfDue(void* pc) {
  Pc& self = *static_cast<Pc*>(pc);
  if (self.MayDeliver()) self.DeliverInterrupts();
}

void Pc::DriveSerialIrq(void* wire, bool level) {
  const SerialWire& from = *static_cast<const SerialWire*>(wire);
  from.pc->DriveIrqFromSlot(from, level);
}

void Pc::DriveIrqFromSlot(const SerialWire& wire, bool level) {
  // Read once: the drivers' bits are bytes too, and a store to them could be a change of
  // the wire's as far as the compiler knows.
  const uint8_t irq = wire.irq;
  const uint8_t slot_bit = wire.slot_bit;
  uint8_t& drivers = irq_drivers_[irq];
  drivers = level ? static_cast<uint8_t>(drivers | slot_bit)
                  : static_cast<uint8_t>(drivers & ~slot_bit);
  pic_.SetRequestLine(irq, drivers != 0);
}

// Inline in the rounds that follow one another, one round for each byte a line carries.
inline bool Pc::IdleRound() {
  bool moved = false;
  for (size_t i = 0; i < attached_count_; ++i) {
    if (attached_[i]->Pump()) moved = true;
  }
  if (MayDeliver()) DeliverInterrupts();
  // What the handlers just did (a byte written to THR, a FIFO read below its trigger
  // level) is taken further only at the next idle point.
  return moved || AnyIdleWork();
}

void Pc::FlushLines() {
  for (size_t i = 0; i < attached_count_; ++i) attached_[i]->FlushLine();
}

bool Pc::Idle() {
  const bool moved = IdleRound();
  FlushLines();
  return moved;
}

bool Pc::IdleRoundsUntilQuiet() {
  for (int round = 0; round < kSettleRounds; ++round) {
    if (!IdleRound()) return true;
  }
  return false;
}

bool Pc::IdleUntilSettled() {
  const bool settled = IdleRoundsUntilQuiet();
  FlushLines();
  // A line that held a full batch takes bytes again once it has pushed the batch out:
  // then THR's byte is work for the next idle point, and a caller that slept now would
  // sleep with nothing to wake it (a send waiting for room slept its whole stall limit).
  return settled && !AnyIdleWork();
}

void Pc::RunBetweenSteps() {
  const bool work = AnyIdleWork();
  const Nanos now = clock_.Now();
  const bool look = now - last_host_look_ >= kHostLookInterval;
  if (!work && !look) return;
  if (look) {
    last_host_look_ = now;
    waiter_.LookNow();
  }
  // The lines keep what they were given in their batches; only a look pushes them out,
  // so a step costs no write of its own and the menu still leaves in large batches.
  IdleRoundsUntilQuiet();
  if (look) FlushLines();
}

void Pc::FinishTransmission() {
  for (size_t i = 0; i < attached_count_; ++i) attached_[i]->FinishTransmission();
}

void Pc::DeliverInterrupts() {
  delivering_ = true;
  while (cpu_.InterruptsEnabled()) {
    const std::optional<uint8_t> vector = pic_.Acknowledge();
    if (!vector) break;
    ++acknowledged_interrupts_;
    // Interrupt entry: the flags are saved and IF cleared; IRET restores them.
    cpu_.LoadInterruptFlag(false);
    if (!vectors_.Dispatch(*vector)) ++lost_interrupts_;
    cpu_.LoadInterruptFlag(true);
  }
  delivering_ = false;
}

}  // namespace quorvel::machine::pc
