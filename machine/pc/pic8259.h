// The master 8259A programmable interrupt controller of the PC, as the firmware leaves it:
// eight edge-triggered request lines IRQ 0..7 on vectors 08h..0Fh, fully nested priority
// (IRQ 0 highest, IRQ 7 lowest), command port 20h and mask register port 21h.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "machine/pc/io_bus.h"

namespace quorvel::machine::pc {

// The master's ports: its base port and its two registers as offsets from it.
inline constexpr uint16_t kPicBasePort = 0x20;
enum class PicReg : uint8_t {
  Command = 0,  // ICW1, OCW2 (end of interrupt), OCW3; reads IRR or ISR
  Mask = 1,     // the mask register IMR (OCW1); ICW2 to ICW4 during an initialization
};
inline constexpr uint16_t kPicPortCount = 2;
// The same two as port numbers, for the machine's own wiring and for traces.
inline constexpr uint16_t kPicCommandPort = kPicBasePort + static_cast<uint16_t>(PicReg::Command);
inline constexpr uint16_t kPicMaskPort = kPicBasePort + static_cast<uint16_t>(PicReg::Mask);
// OCW2 "non-specific end of interrupt".
inline constexpr uint8_t kNonSpecificEoi = 0x20;

class Pic8259 final : public IoDevice {
 public:
  static constexpr int kIrqCount = 8;
  // The firmware programs the master's vectors to start at 08h.
  static constexpr uint8_t kFirmwareVectorBase = 0x08;
  // The mask the firmware leaves: timer, keyboard, cascade and floppy (IRQ 0, 1, 2, 6)
  // unmasked; the serial lines IRQ 3 and 4, IRQ 5 and IRQ 7 masked.
  static constexpr uint8_t kFirmwareMask = 0xB8;

  explicit Pic8259(uint8_t initial_mask = kFirmwareMask) : mask_(initial_mask) {}

  // The bit of line `irq` (0..7) in IRR, ISR and IMR.
  static constexpr uint8_t LineBit(int irq) { return static_cast<uint8_t>(1u << irq); }

  // The level of request line `irq` (0..7). Edge-triggered: a rise from low to high sets
  // the line's request bit; staying high or falling changes nothing more. The request
  // stays latched until acknowledged (a line that falls before the acknowledge is not
  // turned into a spurious IRQ 7).
  void SetRequestLine(int irq, bool high) {
    if (irq < 0 || irq >= kIrqCount) return;
    const uint8_t bit = LineBit(irq);
    if (high) {
      request_ |= static_cast<uint8_t>(bit & ~line_levels_);
      line_levels_ |= bit;
    } else {
      line_levels_ &= static_cast<uint8_t>(~bit);
    }
  }

  // True when any unmasked request is latched, deliverable or not: the cheap first test
  // made after every port access (most find none).
  bool HasUnmaskedRequest() const { return UnmaskedRequests() != 0; }

  // The processor's interrupt acknowledge: moves the highest deliverable request into
  // service and gives its vector; nothing (no change) when none is deliverable.
  std::optional<uint8_t> Acknowledge() {
    const int irq = DeliverableLine();
    if (irq == kIrqCount) return std::nullopt;
    const uint8_t bit = LineBit(irq);
    request_ &= static_cast<uint8_t>(~bit);
    in_service_ |= bit;
    return static_cast<uint8_t>(vector_base_ + irq);
  }

  // Port access, `offset` a PicReg.
  uint8_t Read(uint16_t offset) override;
  void Write(uint16_t offset, uint8_t value) override;

  // --- For tests and the fuzz target: the controller's state, read without an access ---
  uint8_t RequestRegister() const { return request_; }
  uint8_t InServiceRegister() const { return in_service_; }
  uint8_t MaskRegister() const { return mask_; }
  // True when an unmasked request has a higher priority than every line in service, so
  // the processor would be interrupted.
  bool InterruptPending() const { return DeliverableLine() != kIrqCount; }

 private:
  // Where a write to the mask port goes: the mask register, or the next initialization
  // command word of a sequence begun by ICW1 on the command port.
  enum class InitState : uint8_t { Ready, AwaitIcw2, AwaitIcw3, AwaitIcw4 };

  uint8_t UnmaskedRequests() const { return request_ & static_cast<uint8_t>(~mask_); }
  // The highest-priority unmasked request (IRQ 0 first, so the lowest set bit), found
  // once; kIrqCount when none, or when fully nested mode holds it back: a request gets
  // through only above every line in service (none in service counts as 8). A line
  // number and not an optional: the acknowledge of every interrupt works with it, and an
  // optional line made into an optional vector cost it a flag packed and unpacked.
  int DeliverableLine() const {
    const uint8_t unmasked = UnmaskedRequests();
    if (unmasked == 0) return kIrqCount;
    const int candidate = std::countr_zero(unmasked);
    if (std::countr_zero(in_service_) <= candidate) return kIrqCount;
    return candidate;
  }
  void WriteCommand(uint8_t value);
  void WriteData(uint8_t value);
  // Clears the highest-priority in-service bit.
  void EndHighestInService();

  uint8_t request_ = 0;     // IRR
  uint8_t in_service_ = 0;  // ISR
  uint8_t mask_;            // IMR
  uint8_t line_levels_ = 0;  // the request inputs as last seen, for edge detection
  uint8_t vector_base_ = kFirmwareVectorBase;
  bool read_in_service_ = false;  // OCW3: a command-port read gives ISR instead of IRR
  InitState init_ = InitState::Ready;
  bool expect_icw3_ = false;
  bool expect_icw4_ = false;
};

}  // namespace quorvel::machine::pc
