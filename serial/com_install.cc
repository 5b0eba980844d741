// Taking over a serial port and giving it back.
#include "machine/pc/pic8259.h"
#include "serial/com_driver.h"

namespace quorvel::serial {

using machine::pc::PicReg;
using machine::pc::UartReg;
namespace mcr = machine::pc::mcr;
namespace ier = machine::pc::ier;

namespace {

// MCR while installed: DTR, RTS and OUT2 (which lets the UART's interrupt reach the
// 8259) on; OUT1 and loop-back off.
constexpr uint8_t kInstalledModemControl =
    mcr::kDataTerminalReady | mcr::kRequestToSend | mcr::kOut2;
// IER while installed and idle: received data only.
constexpr uint8_t kInstalledInterruptEnable = ier::kReceivedDataAvailable;
constexpr uint8_t kPresenceTestValue = 0x00;
constexpr uint16_t kParagraphShift = 4;  // bytes to paragraphs

}  // namespace

ComDriver::ComDriver(machine::pc::Pc& pc, machine::dos::DosMemory& memory, PoolResizer pool_resize)
    : pc_(pc), memory_(memory), pool_resize_(std::move(pool_resize)) {
  handler_address_ = pc_.vectors().AddHandler([this] { ComInterruptHandler(); });
}

ComDriver::~ComDriver() {
  ComUninstall();
  pc_.vectors().RemoveHandler(handler_address_);
}

std::optional<BufferBlock> ComDriver::AllocateBuffer(uint16_t size) {
  const auto paragraphs = static_cast<uint16_t>((size >> kParagraphShift) + 1);
  const std::optional<uint16_t> segment = memory_.Allocate(paragraphs);
  if (!segment) return std::nullopt;
  BufferBlock block{*segment, memory_.BlockBytes(*segment)};
  // A block shorter than asked for would let the rings write past it: counted as refused.
  if (block.bytes.size() < size) {
    memory_.Free(*segment);
    return std::nullopt;
  }
  return block;
}

void ComDriver::FreeBuffers() {
  memory_.Free(state_.RxBuffer.segment);
  memory_.Free(state_.TxBuffer.segment);
  state_.RxBuffer.bytes = {};
  state_.TxBuffer.bytes = {};
}

int16_t ComDriver::ComInstall(int16_t port, int16_t rxSize, int16_t txSize) {
  if (state_.Installed != 0) return kComAlreadyInstalled;
  if (static_cast<uint16_t>(port - 1) > ComPortTable.size() - 1) return kComNoSuchPort;

  const ComPortRow& row = ComPortTable[static_cast<std::size_t>(port - 1)];
  state_.BasePort = row.BasePort;
  state_.VectorNumber = row.VectorNumber;
  state_.IrqMaskBit = row.IrqMaskBit;

  // Presence test: IER's upper bits always read 0, so a UART reads back the 0 written;
  // a port with nothing behind it reads FFh.
  state_.SavedIer = In(UartReg::Ier);
  Out(UartReg::Ier, kPresenceTestValue);
  if (In(UartReg::Ier) != kPresenceTestValue) return kComNoSuchPort;

  // The indices start at 0 with the new sizes before the handler can first run, so an
  // index left by an earlier, larger install never points past the new block.
  state_.RxSize = static_cast<uint16_t>(rxSize);
  RxRing().Flush();
  const std::optional<BufferBlock> rx = AllocateBuffer(state_.RxSize);
  if (!rx) return kComNoBufferMemory;
  state_.RxBuffer = *rx;

  state_.TxSize = static_cast<uint16_t>(txSize);
  TxRing().Flush();
  const std::optional<BufferBlock> tx = AllocateBuffer(state_.TxSize);
  if (!tx) {
    memory_.Free(state_.RxBuffer.segment);
    state_.RxBuffer.bytes = {};
    return kComNoBufferMemory;
  }
  state_.TxBuffer = *tx;

  machine::pc::VectorTable& vectors = pc_.vectors();
  state_.SavedVector = vectors.Get(state_.VectorNumber);
  vectors.Set(state_.VectorNumber, handler_address_);

  // The served line stays masked while MCR and IER change.
  pc_.cpu().DisableInterrupts();
  state_.SavedPicMask = Pic().In(PicReg::Mask);
  Pic().Out(PicReg::Mask, state_.SavedPicMask | state_.IrqMaskBit);
  state_.SavedMcr = In(UartReg::Mcr);
  Out(UartReg::Mcr, kInstalledModemControl);
  Out(UartReg::Ier, kInstalledInterruptEnable);
  const uint8_t mask = Pic().In(PicReg::Mask);
  Pic().Out(PicReg::Mask, mask & static_cast<uint8_t>(~state_.IrqMaskBit));
  pc_.cpu().EnableInterrupts();

  // Whatever arrived since the line was unmasked is dropped.
  ComFlushOut();
  ComFlushIn();
  state_.Installed = 1;
  return kComInstalled;
}

void ComDriver::ComUninstall() {
  if (state_.Installed == 0) return;
  state_.Installed = 0;

  // Every modem control bit back as found, except that a raised DTR stays raised.
  const uint8_t dtr_now = In(UartReg::Mcr) & mcr::kDataTerminalReady;
  Out(UartReg::Mcr, state_.SavedMcr | dtr_now);
  Out(UartReg::Ier, state_.SavedIer);

  // Only the served line's mask bit goes back; the other lines keep what others set.
  pc_.cpu().DisableInterrupts();
  const uint8_t mask = Pic().In(PicReg::Mask);
  const uint8_t others = mask & static_cast<uint8_t>(~state_.IrqMaskBit);
  Pic().Out(PicReg::Mask, others | (state_.SavedPicMask & state_.IrqMaskBit));
  pc_.vectors().Set(state_.VectorNumber, state_.SavedVector);
  pc_.cpu().EnableInterrupts();

  FreeBuffers();
}

void ComDriver::RemoveForFatalExit() noexcept { ComUninstall(); }

}  // namespace quorvel::serial
