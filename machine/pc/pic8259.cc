#include "machine/pc/pic8259.h"

namespace quorvel::machine::pc {
namespace {

// Command-port writes are told apart by bits 3 and 4 (8259A data sheet, "Operation
// command words"): bit 4 set is ICW1; otherwise bit 3 set is OCW3, clear is OCW2.
constexpr uint8_t kIcw1Marker = 0x10;
constexpr uint8_t kOcw3Marker = 0x08;
// ICW1: bit 0 "ICW4 needed", bit 1 "single" (no cascade, so no ICW3).
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;
// ICW2 gives the vector base; its low three bits are replaced by the line number.
constexpr uint8_t kVectorBaseMask = 0xF8;
// OCW2: bits 7-5 select the command, bits 2-0 a line for the specific forms.
constexpr uint8_t kOcw2CommandMask = 0xE0;
constexpr uint8_t kOcw2SpecificEoi = 0x60;
constexpr uint8_t kOcw2LevelMask = 0x07;
// OCW3: bit 1 "read register" enables bit 0, which picks ISR (1) or IRR (0).
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadInService = 0x01;

}  // namespace

// The highest-priority line in service is the lowest set bit of ISR (IRQ 0 first); ISR
// minus one differs from ISR from that bit down, so the AND clears just it (and leaves
// an empty ISR empty).
void Pic8259::EndHighestInService() { in_service_ &= static_cast<uint8_t>(in_service_ - 1); }

uint8_t Pic8259::Read(uint16_t offset) {
  if (offset == static_cast<uint16_t>(PicReg::Command)) {
    return read_in_service_ ? in_service_ : request_;
  }
  return mask_;
}

void Pic8259::Write(uint16_t offset, uint8_t value) {
  if (offset == static_cast<uint16_t>(PicReg::Command)) {
    WriteCommand(value);
  } else if (offset == static_cast<uint16_t>(PicReg::Mask)) {
    WriteData(value);
  }
}

void Pic8259::WriteCommand(uint8_t value) {
  if ((value & kIcw1Marker) != 0) {
    // ICW1 starts a new initialization: mask and service state cleared, edge detection
    // reset so a line must rise again, register reads back to IRR.
    mask_ = 0;
    in_service_ = 0;
    request_ = 0;
    line_levels_ = 0;
    read_in_service_ = false;
    expect_icw3_ = (value & kIcw1Single) == 0;
    expect_icw4_ = (value & kIcw1NeedsIcw4) != 0;
    init_ = InitState::AwaitIcw2;
    return;
  }
  if ((value & kOcw3Marker) != 0) {
    if ((value & kOcw3ReadRegister) != 0) read_in_service_ = (value & kOcw3ReadInService) != 0;
    return;
  }
  // OCW2. Only the end-of-interrupt forms are served; the rotation commands are not used
  // on the PC and are ignored.
  const uint8_t command = value & kOcw2CommandMask;
  if (command == kNonSpecificEoi) {
    EndHighestInService();
  } else if (command == kOcw2SpecificEoi) {
    in_service_ &= static_cast<uint8_t>(~LineBit(value & kOcw2LevelMask));
  }
}

void Pic8259::WriteData(uint8_t value) {
  switch (init_) {
    case InitState::Ready:
      mask_ = value;
      return;
    case InitState::AwaitIcw2:
      vector_base_ = value & kVectorBaseMask;
      if (expect_icw3_) {
        init_ = InitState::AwaitIcw3;
      } else if (expect_icw4_) {
        init_ = InitState::AwaitIcw4;
      } else {
        init_ = InitState::Ready;
      }
      return;
    case InitState::AwaitIcw3:
      init_ = expect_icw4_ ? InitState::AwaitIcw4 : InitState::Ready;
      return;
    case InitState::AwaitIcw4:
      init_ = InitState::Ready;
      return;
  }
}

}  // namespace quorvel::machine::pc
