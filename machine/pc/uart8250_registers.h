// The registers of the 8250/16450 UART (and the FIFO additions of the 16550) as offsets
// from the base port, with their bits under whole-word names. Shared by the UART model and
// by the serial driver, which programs the same registers.
#pragma once

#include <cstdint>

namespace quorvel::machine::pc {

// Register offsets from the UART's base port. Several registers share an offset: reads and
// writes reach different ones, and LCR bit 7 (divisor latch access) turns offsets 0 and 1
// into the divisor latch.
enum class UartReg : uint8_t {
  Rbr = 0,  // receive buffer (read)
  Thr = 0,  // transmit holding (write)
  Dll = 0,  // divisor latch low byte (LCR bit 7 set)
  Ier = 1,  // interrupt enable
  Dlm = 1,  // divisor latch high byte (LCR bit 7 set)
  Iir = 2,  // interrupt identification (read)
  Fcr = 2,  // FIFO control (write; 16550 only)
  Lcr = 3,  // line control
  Mcr = 4,  // modem control
  Lsr = 5,  // line status
  Msr = 6,  // modem status
  Scr = 7,  // scratch (16450 and later)
};

inline constexpr uint16_t kUartPortCount = 8;

// The UART's input clock (1.8432 MHz) divided by 16: the line rate the divisor latch
// divides, so divisor 1 gives 115200 bits per second.
inline constexpr uint32_t kUartClockRate = 115200;


namespace ier {
inline constexpr uint8_t kReceivedDataAvailable = 0x01;
inline constexpr uint8_t kTransmitterHoldingEmpty = 0x02;
inline constexpr uint8_t kReceiverLineStatus = 0x04;
inline constexpr uint8_t kModemStatus = 0x08;
// Bits 4-7 always read 0 on the 8250 family.
inline constexpr uint8_t kImplemented = 0x0F;
}  // namespace ier

namespace iir {
// Bit 0 is 1 when no interrupt is pending.
inline constexpr uint8_t kNoInterruptPending = 0x01;
// Source identification in bits 1-3, highest priority first.
inline constexpr uint8_t kReceiverLineStatusSource = 0x06;
inline constexpr uint8_t kReceivedDataSource = 0x04;
inline constexpr uint8_t kCharacterTimeoutSource = 0x0C;  // 16550 with FIFOs on
inline constexpr uint8_t kTransmitterEmptySource = 0x02;
inline constexpr uint8_t kModemStatusSource = 0x00;
inline constexpr uint8_t kSourceMask = 0x0E;
// Bits 6-7 set while the 16550's FIFOs are enabled.
inline constexpr uint8_t kFifosEnabled = 0xC0;
}  // namespace iir

namespace fcr {
inline constexpr uint8_t kFifoEnable = 0x01;
inline constexpr uint8_t kClearReceiveFifo = 0x02;
inline constexpr uint8_t kClearTransmitFifo = 0x04;
inline constexpr uint8_t kTriggerLevelMask = 0xC0;
inline constexpr int kTriggerLevelShift = 6;
}  // namespace fcr

namespace lcr {
inline constexpr uint8_t kWordLengthMask = 0x03;
inline constexpr uint8_t kTwoStopBits = 0x04;
inline constexpr uint8_t kParityEnable = 0x08;
inline constexpr uint8_t kSetBreak = 0x40;
inline constexpr uint8_t kDivisorLatchAccess = 0x80;
}  // namespace lcr

namespace mcr {
inline constexpr uint8_t kDataTerminalReady = 0x01;
inline constexpr uint8_t kRequestToSend = 0x02;
inline constexpr uint8_t kOut1 = 0x04;
inline constexpr uint8_t kOut2 = 0x08;  // on the PC: gates the UART's interrupt onto the bus
inline constexpr uint8_t kLoopBack = 0x10;
// Bits 5-7 always read 0.
inline constexpr uint8_t kImplemented = 0x1F;
}  // namespace mcr

namespace lsr {
inline constexpr uint8_t kDataReady = 0x01;
inline constexpr uint8_t kOverrunError = 0x02;
inline constexpr uint8_t kParityError = 0x04;
inline constexpr uint8_t kFramingError = 0x08;
inline constexpr uint8_t kBreakInterrupt = 0x10;
inline constexpr uint8_t kTransmitterHoldingEmpty = 0x20;
inline constexpr uint8_t kTransmitterEmpty = 0x40;
// The conditions a read of LSR clears, and that raise the line status interrupt.
inline constexpr uint8_t kErrors = kOverrunError | kParityError | kFramingError | kBreakInterrupt;
}  // namespace lsr

namespace msr {
inline constexpr uint8_t kDeltaClearToSend = 0x01;
inline constexpr uint8_t kDeltaDataSetReady = 0x02;
inline constexpr uint8_t kTrailingEdgeRingIndicator = 0x04;
inline constexpr uint8_t kDeltaCarrierDetect = 0x08;
inline constexpr uint8_t kClearToSend = 0x10;
inline constexpr uint8_t kDataSetReady = 0x20;
inline constexpr uint8_t kRingIndicator = 0x40;
inline constexpr uint8_t kCarrierDetect = 0x80;
// The change bits a read of MSR clears, and that raise the modem status interrupt.
inline constexpr uint8_t kDeltas = 0x0F;
}  // namespace msr

}  // namespace quorvel::machine::pc
