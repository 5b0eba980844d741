// The serial interface the door calls: open and close, rate and framing, sending and
// receiving, carrier and DTR, flushes and counts.
#include "machine/ascii.h"
#include "serial/com_driver.h"
#include "serial/line_control.h"
#include "serial/raising_sites.h"

namespace quorvel::serial {

using machine::pc::UartReg;
namespace lcr = machine::pc::lcr;
namespace mcr = machine::pc::mcr;
namespace msr = machine::pc::msr;
namespace ier = machine::pc::ier;

namespace {

// The memory the driver needs beside its two buffers, given back to DOS at open.
constexpr int32_t kOpenOverheadBytes = 64;
// A grow this large takes back whatever DOS can give.
constexpr int32_t kGrowAsFarAsPossible = 999999;
constexpr uint8_t kLineEnd[] = {machine::ascii::kCr, machine::ascii::kLf};
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
constexpr uint16_t kByteBits = 8;
constexpr uint16_t kLowByte = 0xFF;

std::span<const uint8_t> BytesOf(const rt::Text& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The pool steps raise with a site of the driver's own, so a fatal report names the
// serial module as the failing code.
void ComDriver::ResizePool(int32_t bytes, rt::Site site) {
  if (pool_resize_) pool_resize_(bytes, site);
}

int16_t ComDriver::ComOpen(int16_t port, int16_t rxSize, int16_t txSize) {
  const int32_t needed = static_cast<int32_t>(rxSize) + txSize + kOpenOverheadBytes;
  ResizePool(-needed, site::kOpenShrinksPool);
  return ComInstall(port, rxSize, txSize);
}

void ComDriver::ComClose() {
  ComUninstall();
  ResizePool(kGrowAsFarAsPossible, site::kCloseGrowsPool);
}

void ComDriver::ComSetRate(int32_t rate) {
  if (state_.Installed == 0) return;
  const std::optional<uint16_t> divisor = DivisorForRate(rate);
  if (!divisor) return;
  // The divisor latch hides RBR/THR and IER, so the handler must not run meanwhile.
  pc_.cpu().DisableInterrupts();
  Out(UartReg::Lcr, In(UartReg::Lcr) | lcr::kDivisorLatchAccess);
  Out(UartReg::Dll, static_cast<uint8_t>(*divisor & kLowByte));
  Out(UartReg::Dlm, static_cast<uint8_t>(*divisor >> kByteBits));
  Out(UartReg::Lcr, In(UartReg::Lcr) & static_cast<uint8_t>(~lcr::kDivisorLatchAccess));
  pc_.cpu().EnableInterrupts();
}

void ComDriver::ComSetLine(const rt::Text& parity, int16_t dataBits, int16_t stopBits) {
  const ParityCode code = ParityCodeOf(parity);
  if (state_.Installed == 0) return;
  Out(UartReg::Lcr, LineControlValue(code, dataBits, stopBits));
}

void ComDriver::ComSend(const rt::Text& text) {
  pc_.cpu().EnableInterrupts();
  if (state_.Installed == 0 || text.empty()) return;
  ComQueueBytes(BytesOf(text));
}

void ComDriver::ComSendLine(const rt::Text& text) {
  pc_.cpu().EnableInterrupts();
  if (state_.Installed == 0 || text.empty()) return;
  if (!ComQueueBytes(BytesOf(text))) return;
  ComQueueBytes(kLineEnd);
}

bool ComDriver::ComQueueBytes(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (!WaitForTransmitRoom()) return false;
    pc_.cpu().DisableInterrupts();
    TxRing().Put(byte);
    // Switching the transmit interrupt on with THR empty interrupts at once, so an idle
    // transmitter starts on the first byte.
    Out(UartReg::Ier, In(UartReg::Ier) | ier::kTransmitterHoldingEmpty);
    pc_.cpu().EnableInterrupts();
  }
  return true;
}

bool ComDriver::WaitForRoomInFullRing() {
  // Any byte that leaves makes room, so "no byte left for the limit" is "waited for the
  // limit". After one such give-up, a full ring gives up at once until a byte has left.
  const machine::Nanos deadline = pc_.clock().Now() + kSendStallLimit;
  for (;;) {
    // Drains what the line takes now in one go (one batch to the host).
    const bool settled = pc_.IdleUntilSettled();
    if (state_.TxCount < state_.TxSize) {
      transmit_stalled_ = false;
      return true;
    }
    if (transmit_stalled_) return false;
    if (pc_.clock().Now() >= deadline) {
      transmit_stalled_ = true;
      ++send_stalls_;
      return false;
    }
    // Nothing moves any more: sleep until the machine may have news.
    if (settled) pc_.waiter().SleepUntil(deadline);
  }
}

rt::Text ComDriver::ComReadChar() {
  read_result_ = ComReadResult{};
  if (state_.Installed == 0 || state_.RxCount == 0) return rt::Text();
  pc_.cpu().DisableInterrupts();
  const std::optional<uint8_t> byte = RxRing().Take();
  pc_.cpu().EnableInterrupts();
  if (!byte) return rt::Text();
  read_result_ = ComReadResult{*byte, 1};
  return rt::Text(1, static_cast<char>(*byte));
}

int16_t ComDriver::ComCarrier() {
  if (state_.Installed == 0) return kFalse;
  return (In(UartReg::Msr) & msr::kCarrierDetect) != 0 ? kTrue : kFalse;
}

// MCR is never written by the handler, so no interrupt window is needed.
void ComDriver::ComSetDtr(int16_t flag) {
  if (state_.Installed == 0) return;
  const uint8_t value = In(UartReg::Mcr);
  Out(UartReg::Mcr, flag != 0 ? value | mcr::kDataTerminalReady
                              : value & static_cast<uint8_t>(~mcr::kDataTerminalReady));
}

void ComDriver::ComFlushIn() {
  pc_.cpu().DisableInterrupts();
  RxRing().Flush();
  pc_.cpu().EnableInterrupts();
}

void ComDriver::ComFlushOut() {
  pc_.cpu().DisableInterrupts();
  TxRing().Flush();
  pc_.cpu().EnableInterrupts();
}

}  // namespace quorvel::serial
