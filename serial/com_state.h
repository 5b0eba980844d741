// The serial driver's state record, the table of the PC's four serial ports, and the
// result codes of opening a port.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/pc/pic8259.h"
#include "machine/pc/vector_table.h"

namespace quorvel::serial {

// ComOpen's and ComInstall's result codes.
inline constexpr int16_t kComInstalled = 0;
inline constexpr int16_t kComAlreadyInstalled = 1;
inline constexpr int16_t kComNoSuchPort = 2;   // port number not 1..4, or no UART answers
inline constexpr int16_t kComNoBufferMemory = 3;

// One row of ComPortTable: where a serial port's UART answers and how its interrupt
// reaches the processor.
struct ComPortRow {
  uint16_t BasePort;
  uint8_t VectorNumber;
  uint8_t IrqLine;
  uint8_t IrqMaskBit;  // the line's bit in the 8259's mask register
};

// Indexed by port number - 1.
inline constexpr std::array<ComPortRow, 4> ComPortTable{{
    {0x03F8, 0x0C, 4, machine::pc::Pic8259::LineBit(4)},
    {0x02F8, 0x0B, 3, machine::pc::Pic8259::LineBit(3)},
    {0x03E8, 0x0C, 4, machine::pc::Pic8259::LineBit(4)},
    {0x02E8, 0x0B, 3, machine::pc::Pic8259::LineBit(3)},
}};

// A memory block from DOS holding one ring's storage: its segment (to free it) and its
// bytes, of which the ring uses the first size.
struct BufferBlock {
  uint16_t segment = 0;
  std::span<uint8_t> bytes;
};

// The driver's state. Every field is zero until the first install. RxHead and TxTail are
// written only by the interrupt handler, RxTail and TxHead only by the foreground, the
// counts by both (the foreground only with interrupts disabled).
struct ComState {
  uint8_t Installed = 0;  // set last by install, cleared first by uninstall
  uint16_t BasePort = 0;
  uint8_t VectorNumber = 0;
  uint8_t IrqMaskBit = 0;
  uint8_t SavedIer = 0;      // IER as found at install
  uint8_t SavedPicMask = 0;  // the whole 8259 mask as found at install
  uint8_t SavedMcr = 0;      // MCR as found at install
  machine::pc::FarAddress SavedVector{};  // the vector's previous handler
  BufferBlock RxBuffer;
  uint16_t RxSize = 0;
  uint16_t RxHead = 0;
  uint16_t RxTail = 0;
  uint16_t RxCount = 0;
  BufferBlock TxBuffer;
  uint16_t TxSize = 0;
  uint16_t TxHead = 0;
  uint16_t TxTail = 0;
  uint16_t TxCount = 0;
};

// The last ComReadChar's result: one byte and a length of 0 or 1. The next call
// overwrites it.
struct ComReadResult {
  uint8_t Byte = 0;
  uint16_t Length = 0;
};

}  // namespace quorvel::serial
