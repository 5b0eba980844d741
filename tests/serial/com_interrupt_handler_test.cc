// The interrupt handler against a scripted UART (exact IIR sequences) and against the UART
// model (ring rules with real byte flow).
#include <gtest/gtest.h>

#include <string>

#include "tests/serial/serial_machine.h"
#include "tests/support/function_hook.h"

namespace quorvel::serial::testing {
namespace {

constexpr uint8_t kVectorCom2 = 0x0B;
constexpr uint8_t kLsrIdle = 0x60;  // THR empty, transmitter empty

// Installs on the scripted UART at COM2 and queues `queued` bytes (no interrupt reaches
// the processor from the stand-in, so they stay in the ring).
ScriptedUart& InstallScripted(SerialMachine& m, const std::string& queued) {
  ScriptedUart& uart = m.AttachScripted();
  EXPECT_EQ(m.driver().ComInstall(2, 4096, 128), kComInstalled);
  if (!queued.empty()) m.driver().ComSend(queued);
  return uart;
}

TEST(ComInterruptHandler, ServesOneByteOfEachSourceThenEndsWithOneEoi) {
  struct Case {
    const char* name;
    std::deque<uint8_t> iir;
    std::vector<BusAccess> trace;
  };
  const std::vector<Case> cases = {
      {"received, transmit empty, none", {0x04, 0x02, 0x01},
       {In(UartReg::Iir, 0x04), In(UartReg::Rbr, 'r'), In(UartReg::Iir, 0x02),
        In(UartReg::Lsr, kLsrIdle), Out(UartReg::Thr, 'x'), In(UartReg::Iir, 0x01), Eoi()}},
      {"line status", {0x06},
       {In(UartReg::Iir, 0x06), In(UartReg::Lsr, kLsrIdle), In(UartReg::Iir, 0x01), Eoi()}},
      {"modem status", {0x00},
       {In(UartReg::Iir, 0x00), In(UartReg::Msr, 0x00), In(UartReg::Iir, 0x01), Eoi()}},
      // FIFOs left on: bits 6-7 are ignored, the time-out is served like received data.
      {"fifo received, time-out", {0xC4, 0xCC, 0xC1},
       {In(UartReg::Iir, 0xC4), In(UartReg::Rbr, 'r'), In(UartReg::Iir, 0xCC),
        In(UartReg::Rbr, 'r'), In(UartReg::Iir, 0xC1), Eoi()}},
      {"fifo line status, modem status", {0xC6, 0xC0},
       {In(UartReg::Iir, 0xC6), In(UartReg::Lsr, kLsrIdle), In(UartReg::Iir, 0xC0),
        In(UartReg::Msr, 0x00), In(UartReg::Iir, 0x01), Eoi()}},
  };
  for (const Case& c : cases) {
    SerialMachine m;
    ScriptedUart& uart = InstallScripted(m, "x");
    uart.rbr = 'r';
    uart.iir_script = c.iir;
    const uint16_t rx_before = m.driver().ComInCount();

    m.StartTrace();
    m.pc().cpu().DisableInterrupts();  // as the processor enters the handler
    ASSERT_TRUE(m.pc().vectors().Dispatch(kVectorCom2));
    m.pc().cpu().LoadInterruptFlag(true);
    EXPECT_EQ(m.TakeTrace(), c.trace) << c.name;

    std::size_t received = 0;
    for (const BusAccess& a : c.trace) if (a == In(UartReg::Rbr, 'r')) ++received;
    EXPECT_EQ(m.driver().ComInCount(), static_cast<std::size_t>(rx_before) + received) << c.name;
  }
}

TEST(ComInterruptHandler, NeverEnablesInterrupts) {
  bool enabled_inside = false;
  // Outlives the machine, whose driver still enables interrupts when it goes.
  quorvel::testing::FunctionHook<> on_enable{[&] { enabled_inside = true; }};
  SerialMachine m;
  ScriptedUart& uart = InstallScripted(m, "xy");
  uart.iir_script = {0x02, 0x04, 0x06, 0x00};
  m.pc().cpu().SetOnEnable(on_enable.hook());
  m.pc().cpu().DisableInterrupts();
  m.driver().ComInterruptHandler();
  EXPECT_FALSE(enabled_inside);
  EXPECT_FALSE(m.pc().cpu().InterruptsEnabled());
}

TEST(ComInterruptHandler, TransmitInterruptWithEmptyRingSwitchesItselfOff) {
  SerialMachine m;
  ScriptedUart& uart = InstallScripted(m, "");
  uart.ier = 0x03;
  uart.iir_script = {0x02};
  m.StartTrace();
  m.driver().ComInterruptHandler();
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{In(UartReg::Iir, 0x02), In(UartReg::Ier, 0x03),
                                                   Out(UartReg::Ier, 0x01), In(UartReg::Iir, 0x01),
                                                   Eoi()}));
}

TEST(ComInterruptHandler, TransmitInterruptWhileThrIsFullWritesNothing) {
  SerialMachine m;
  ScriptedUart& uart = InstallScripted(m, "x");
  uart.lsr = 0x00;
  uart.iir_script = {0x02};
  const ComState before = m.driver().State();
  m.StartTrace();
  m.driver().ComInterruptHandler();
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{In(UartReg::Iir, 0x02), In(UartReg::Lsr, 0x00),
                                                   In(UartReg::Iir, 0x01), Eoi()}));
  EXPECT_EQ(m.driver().State().TxCount, before.TxCount);
  EXPECT_EQ(m.driver().State().TxTail, before.TxTail);
}

// Real byte flow through the UART model: each idle point moves one byte into RBR, the
// interrupt stores it.
TEST(ComInterruptHandler, FullReceiveRingKeepsItsBytesAndDropsTheNext) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, 4096, 128), kComInstalled);
  std::string arriving;
  for (int i = 0; i < 4097; ++i) arriving.push_back(static_cast<char>(i * 7 % 251));
  m.line().Arrive(arriving);
  m.IdleUntilQuiet();
  EXPECT_EQ(m.line().PendingBytes(), 0u);  // the last byte was taken from the UART too
  EXPECT_EQ(m.driver().ComInCount(), 4096);

  std::string taken;
  for (int i = 0; i < 4096; ++i) taken += m.driver().ComReadChar();
  EXPECT_EQ(taken, arriving.substr(0, 4096));
  EXPECT_EQ(m.driver().ComReadChar(), "");
}

TEST(ComInterruptHandler, ByteAfterAFullRoundIsStoredAtIndexZero) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, 4096, 128), kComInstalled);
  m.line().Arrive(std::string(4096, 'a'));
  m.IdleUntilQuiet();
  for (int i = 0; i < 4096; ++i) m.driver().ComReadChar();
  ASSERT_EQ(m.driver().State().RxHead, 0);

  m.line().Arrive("z");
  m.IdleUntilQuiet();
  const ComState& s = m.driver().State();
  EXPECT_EQ(s.RxBuffer.bytes[0], 'z');
  EXPECT_EQ(s.RxHead, 1);
  EXPECT_EQ(m.driver().ComReadChar(), "z");
}

TEST(ComInterruptHandler, UartWithFifosLeftOnDeliversEveryByteInOrder) {
  SerialMachine m;
  m.AttachUart(machine::pc::UartSetup{.fifos_left_on = true});
  ASSERT_EQ(m.driver().ComInstall(2, 4096, 128), kComInstalled);
  // 20 bytes: 16 fill the FIFO above its trigger level (IIR C4h), the rest wait below it
  // and come through the character time-out (IIR CCh).
  const std::string arriving = "0123456789ABCDEFGHIJ";
  m.line().Arrive(arriving);
  for (int i = 0; i < 200 && m.driver().ComInCount() < arriving.size(); ++i) m.pc().Idle();
  std::string taken;
  for (std::size_t i = 0; i < arriving.size(); ++i) taken += m.driver().ComReadChar();
  EXPECT_EQ(taken, arriving);
  EXPECT_EQ(m.pc().UartAt(2)->Registers().iir, 0xC1);
}

}  // namespace
}  // namespace quorvel::serial::testing
