#include "machine/pc/pc.h"

namespace quorvel::machine {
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
  bus_.SetAfterAccess({[](void* context) {
                         Pc& pc = *static_cast<Pc*>(context);
                         if (pc.MayDeliver()) pc.DeliverInterrupts();
                       },
                       this});
  cpu_.SetOnEnable([this] {
    if (MayDeliver()) DeliverInterrupts();
  });
}

Pc::~Pc() {
  // No delivery while the parts go away.
  bus_.SetAfterAccess({});
  cpu_.SetOnEnable(nullptr);
  for (auto& uart : uarts_) {
    if (uart) uart->SetInterruptOutput(nullptr);
  }
}

Uart8250* Pc::AttachUart(int port_number, SerialLine& line, UartSetup setup) {
  if (port_number < 1 || port_number > kSerialPortCount) return nullptr;
  const int index = port_number - 1;
  const SerialSlot& slot = kSerialSlots[static_cast<size_t>(index)];
  std::unique_ptr<Uart8250>& place = uarts_[static_cast<size_t>(index)];
  if (place) {
    bus_.Unmap(*place);
    place->SetInterruptOutput(nullptr);
  }
  place = std::make_unique<Uart8250>(line, setup);
  bus_.Map(slot.base_port, kUartPortCount, *place);
  // The new UART's first call gives the slot's level, replacing what the old one drove.
  place->SetInterruptOutput([this, index](bool level) { DriveSerialIrq(index, level); });
  return place.get();
}

Uart8250* Pc::UartAt(int port_number) {
  if (port_number < 1 || port_number > kSerialPortCount) return nullptr;
  return uarts_[static_cast<size_t>(port_number - 1)].get();
}

void Pc::DriveSerialIrq(int index, bool level) {
  const int irq = kSerialSlots[static_cast<size_t>(index)].irq;
  const auto bit = static_cast<uint8_t>(1u << index);
  uint8_t& drivers = irq_drivers_[static_cast<size_t>(irq)];
  if (level) {
    drivers |= bit;
  } else {
    drivers &= static_cast<uint8_t>(~bit);
  }
  pic_.SetRequestLine(irq, drivers != 0);
}

bool Pc::IdleRound() {
  bool moved = false;
  for (auto& uart : uarts_) {
    if (uart && uart->Pump()) moved = true;
  }
  DeliverInterrupts();
  // What the handlers just did (a byte written to THR, a FIFO read below its trigger
  // level) is taken further only at the next idle point.
  for (const auto& uart : uarts_) {
    if (uart && uart->HasIdleWork()) moved = true;
  }
  return moved;
}

void Pc::FlushLines() {
  for (auto& uart : uarts_) {
    if (uart) uart->FlushLine();
  }
}

bool Pc::Idle() {
  const bool moved = IdleRound();
  FlushLines();
  return moved;
}

bool Pc::IdleUntilSettled() {
  bool settled = false;
  for (int round = 0; round < kSettleRounds && !settled; ++round) settled = !IdleRound();
  FlushLines();
  return settled;
}

void Pc::RunBetweenSteps() {
  bool work = false;
  for (const auto& uart : uarts_) {
    if (uart && uart->HasIdleWork()) {
      work = true;
      break;
    }
  }
  const Nanos now = clock_.Now();
  const bool look = now - last_host_look_ >= kHostLookInterval;
  if (!work && !look) return;
  if (look) {
    last_host_look_ = now;
    waiter_.LookNow();
  }
  // The lines keep what they were given in their batches; only a look pushes them out,
  // so a step costs no write of its own and the menu still leaves in large batches.
  bool moved = true;
  for (int round = 0; round < kSettleRounds && moved; ++round) moved = IdleRound();
  if (look) FlushLines();
}

void Pc::FinishTransmission() {
  for (auto& uart : uarts_) {
    if (uart) uart->FinishTransmission();
  }
}

void Pc::DeliverInterrupts() {
  if (!MayDeliver()) return;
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

}  // namespace quorvel::machine
