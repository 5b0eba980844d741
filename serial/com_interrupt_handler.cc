// The serial interrupt handler: moves one byte per pending source between the UART and
// the rings until the UART reports nothing pending.
#include "machine/pc/pic8259.h"
#include "serial/com_driver.h"

namespace quorvel::serial {

using machine::pc::UartReg;
namespace iir = machine::pc::iir;
namespace ier = machine::pc::ier;
namespace lsr = machine::pc::lsr;

// An empty ring switches the transmit interrupt off; otherwise one byte goes to THR, but
// only while LSR says THR is empty. Inline in the handler, where nearly every interrupt
// of a transfer leads: a call of its own cost a second frame for each byte sent.
inline void ComDriver::ServeTransmitter() {
  if (state_.TxCount == 0) {
    Out(UartReg::Ier, In(UartReg::Ier) & static_cast<uint8_t>(~ier::kTransmitterHoldingEmpty));
    return;
  }
  if ((In(UartReg::Lsr) & lsr::kTransmitterHoldingEmpty) == 0) return;
  if (const std::optional<uint8_t> byte = TxRing().Take()) Out(UartReg::Thr, *byte);
}

// RBR is always read (that clears the condition); a byte that finds the ring full is
// dropped.
void ComDriver::ServeReceiver() {
  const uint8_t byte = In(UartReg::Rbr);
  RxRing().Put(byte);
}

void ComDriver::ComInterruptHandler() {
  for (;;) {
    const uint8_t id = In(UartReg::Iir);
    if ((id & iir::kNoInterruptPending) != 0) {
      Pic().Out(machine::pc::PicReg::Command, machine::pc::kNonSpecificEoi);
      return;
    }
    // Only bits 1-3 name the source: a 16550 whose FIFOs were left on adds bits 6-7, and
    // its character time-out is served like received data (reading RBR ends it). So
    // every value leads to a read that clears its condition, and the loop ends.
    switch (id & iir::kSourceMask) {
      case iir::kTransmitterEmptySource:
        ServeTransmitter();
        break;
      case iir::kReceivedDataSource:
      case iir::kCharacterTimeoutSource:
        ServeReceiver();
        break;
      case iir::kReceiverLineStatusSource:
        In(UartReg::Lsr);
        break;
      default:  // modem status, and values no UART of the family gives
        In(UartReg::Msr);
        break;
    }
  }
}

}  // namespace quorvel::serial
