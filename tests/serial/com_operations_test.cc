// The serial interface as the door uses it, over the UART model and a simulated line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "machine/local_line.h"
#include "tests/serial/serial_machine.h"

namespace quorvel::serial::testing {
namespace {

using std::chrono::seconds;

// Exercises the driver's open, close, send, read and line-setting calls with COM2 opened at 4096
// receive and 128 transmit bytes. Sent bytes pass through the transmit ring to the UART and on to
// the simulated line, and arriving bytes take the reverse path into the receive ring. Tests call
// IdleUntilQuiet to let this traffic finish before they look at the result. Cases that need
// another port, other sizes or a failed open build their own SerialMachine instead of using the
// fixture.
class ComOperations : public ::testing::Test {
 protected:
  // The UART has to be attached first because the install probes for it. A failed ASSERT here
  // makes gtest skip the test body.
  void SetUp() override {
    m.AttachUart();
    ASSERT_EQ(m.driver().ComOpen(2, 4096, 128), kComInstalled);
  }
  ComDriver& com() { return m.driver(); }

  SerialMachine m;
};

// The shrink is 4096 + 128 + 64 = 4288, and the first entry comes from SetUp. The pool step runs
// even when the port is already open, and each close asks for 999999 even with nothing left to
// close.
TEST_F(ComOperations, OpenShrinksThePoolAndCloseGrowsIt) {
  EXPECT_EQ(m.pool_calls(), (std::vector<int32_t>{-4288}));
  EXPECT_EQ(com().ComOpen(2, 4096, 128), kComAlreadyInstalled);  // shrinks a second time
  com().ComClose();
  com().ComClose();  // only grows
  EXPECT_EQ(m.pool_calls(), (std::vector<int32_t>{-4288, -4288, 999999, 999999}));
}

// The sum needs 32 bits: 32767 + 32767 + 64 = 65598 would not fit in 16. A negative size is added
// as it is, so -1 + 128 + 64 gives 191.
TEST(ComOpen, ShrinkIsTheSignedSumOfBothSizesAndSixtyFour) {
  struct Case {
    int16_t rx, tx;
    int32_t shrink;
  };
  for (const Case c : {Case{4096, 128, -4288}, Case{32767, 32767, -65598}, Case{-1, 128, -191},
                       Case{0, 0, -64}}) {
    SerialMachine m;
    m.driver().ComOpen(5, c.rx, c.tx);  // the pool step runs whatever install gives
    EXPECT_EQ(m.pool_calls(), (std::vector<int32_t>{c.shrink})) << c.rx << " " << c.tx;
  }
}

TEST(ComOpen, NotInstalledOperationsTouchNothing) {
  SerialMachine m;
  m.AttachUart();
  m.line().Arrive("abc");
  EXPECT_EQ(m.driver().ComOpen(5, 4096, 128), kComNoSuchPort);
  m.StartTrace();
  m.driver().ComSetRate(2400);
  m.driver().ComSetLine("N", 8, 1);
  m.driver().ComSendLine("hello");
  m.driver().ComSend("hello");
  m.driver().ComSetDtr(0);
  // Bytes wait on the line, but IER is still zero, so idling raises no interrupt and the trace
  // stays empty.
  m.IdleUntilQuiet();
  EXPECT_EQ(m.driver().ComCarrier(), 0);
  EXPECT_EQ(m.driver().ComReadChar(), "");
  EXPECT_EQ(m.driver().ComOutCount(), 0);
  m.driver().ComClose();
  EXPECT_TRUE(m.TakeTrace().empty());
  EXPECT_EQ(m.line().Sent(), "");
  EXPECT_EQ(m.pool_calls(), (std::vector<int32_t>{-4288, 999999}));
}

TEST_F(ComOperations, OpenRaisesDtrAndRtsAndCarrierFollowsTheLine) {
  EXPECT_EQ(m.line().Outputs(), (machine::ModemOutputs{true, true}));
  // Carrier is reported as -1 for present and 0 for absent.
  EXPECT_EQ(com().ComCarrier(), -1);
  m.line().SetCarrier(false);
  EXPECT_EQ(com().ComCarrier(), 0);
  com().ComSetDtr(0);
  EXPECT_FALSE(m.line().Outputs().data_terminal_ready);
  EXPECT_EQ(m.pc().UartAt(2)->Registers().mcr, 0x0A);  // the other bits kept
  // Any nonzero argument raises DTR, including a negative one.
  com().ComSetDtr(-5);
  EXPECT_TRUE(m.line().Outputs().data_terminal_ready);
}

// 115200 / 2400 = 48. Setting bit 7 of LCR, 03h to 83h, makes the first two ports address the
// divisor latch in place of the data register and IER. A handler running inside that window would
// reach the wrong registers, so LCR must be put back before normal service goes on.
TEST_F(ComOperations, SetRateWritesTheDivisorLatchInsideOneWindow) {
  m.StartTrace();
  com().ComSetRate(2400);
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{
                               In(UartReg::Lcr, 0x03), Out(UartReg::Lcr, 0x83),
                               Out(UartReg::Dll, 48), Out(UartReg::Dlm, 0),
                               In(UartReg::Lcr, 0x83), Out(UartReg::Lcr, 0x03),
                           }));
  EXPECT_TRUE(m.pc().cpu().InterruptsEnabled());

  // 384 is 0180h, so the low byte is 80h and the high byte 1.
  com().ComSetRate(300);  // divisor 384: the high byte matters
  EXPECT_EQ(m.pc().UartAt(2)->Divisor(), 384);
  // Rates below 2 or with any of the upper 16 bits set are ignored, which rules out 115200
  // although its quotient would be 1.
  for (const int32_t ignored : {115200, 65536, 0, 1, -2400}) {
    m.StartTrace();
    com().ComSetRate(ignored);
    EXPECT_TRUE(m.TakeTrace().empty()) << ignored;
    EXPECT_EQ(m.pc().UartAt(2)->Divisor(), 384) << ignored;
  }
}

TEST_F(ComOperations, SetLineWritesLineControlOnce) {
  m.StartTrace();
  // 7 data bits give 02h, parity on 08h and even parity 10h, together 1Ah. One stop bit adds
  // nothing.
  com().ComSetLine("e", 7, 1);
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{Out(UartReg::Lcr, 0x1A)}));
  EXPECT_EQ(m.line().LineControl(), 0x1A);
}

TEST_F(ComOperations, SendLineQueuesTextAndLineEndButNothingForAnEmptyText) {
  m.line().SetReady(false);  // keep everything in the ring (and THR) to look at
  com().ComSendLine("");
  EXPECT_EQ(com().ComOutCount(), 0);
  com().ComSendLine(" ");
  // The first byte went straight to the idle transmitter; the rest wait in the ring.
  EXPECT_EQ(m.pc().UartAt(2)->Registers().transmitter.front(), 0x20);
  EXPECT_EQ(com().ComOutCount(), 2);
  m.line().SetReady(true);
  m.IdleUntilQuiet();
  EXPECT_EQ(m.line().Sent(), " \r\n");
  EXPECT_EQ(com().ComOutCount(), 0);
  EXPECT_EQ(m.pc().UartAt(2)->Registers().ier, 0x01);  // transmitter interrupt off again
}

// The line is 300 + 2 = 302 bytes and the ring holds 128, so at least 302 - 128 = 174 must have
// left the ring before the call can return.
TEST_F(ComOperations, LongLineReturnsOnlyOnceAllButOneRingfulHasLeft) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('A' + i % 26));
  com().ComSendLine(text);
  const std::size_t left_ring = 302 - com().ComOutCount();
  EXPECT_GE(left_ring, 174u);
  EXPECT_LE(com().ComOutCount(), 128);
  m.IdleUntilQuiet();
  EXPECT_EQ(m.line().Sent(), text + "\r\n");
}

// Each stall is counted once, when its wait gives up.
TEST_F(ComOperations, SendToAStuckLineGivesUpAfterFiveSecondsOnce) {
  m.line().SetReady(false);
  const machine::Nanos start = m.clock().Now();
  com().ComSendLine(std::string(300, 'x'));
  EXPECT_EQ(m.clock().Now() - start, seconds(5));
  EXPECT_EQ(com().ComOutCount(), 128);  // one more byte sits in THR
  EXPECT_EQ(com().SendStalls(), 1u);

  // Still nothing has left: the next full-ring send drops at once.
  com().ComSendLine("more");
  EXPECT_EQ(m.clock().Now() - start, seconds(5));
  EXPECT_EQ(com().SendStalls(), 1u);

  // Once the line takes bytes again, sends go through.
  m.line().SetReady(true);
  m.IdleUntilQuiet();
  com().ComSendLine("ok");
  m.IdleUntilQuiet();
  EXPECT_EQ(m.line().Sent(), std::string(129, 'x') + "ok\r\n");
  EXPECT_EQ(com().SendStalls(), 1u);

  // A line that stops again is a stall of its own.
  m.line().SetReady(false);
  com().ComSendLine(std::string(300, 'y'));
  EXPECT_EQ(m.clock().Now() - start, seconds(10));
  EXPECT_EQ(com().SendStalls(), 2u);
}

TEST_F(ComOperations, ReadCharGivesBytesInArrivalOrderThenTheEmptyText) {
  m.line().Arrive("123");
  m.IdleUntilQuiet();
  EXPECT_EQ(com().ComInCount(), 3);
  for (const char* expected : {"1", "2", "3", ""}) {
    EXPECT_EQ(com().ComReadChar(), expected);
    EXPECT_EQ(com().ReadResult().Length, expected[0] != '\0' ? 1 : 0);
  }
}

// The counts and the flush work on the ring whether or not the port is open, while ComReadChar
// gives nothing once it is closed.
TEST_F(ComOperations, FlushesAndCountsAreNotGuardedByInstalled) {
  m.line().Arrive("abcd");
  m.IdleUntilQuiet();
  com().ComClose();
  EXPECT_EQ(com().ComInCount(), 4);  // kept after the close
  EXPECT_EQ(com().ComReadChar(), "");
  com().ComFlushIn();
  EXPECT_EQ(com().ComInCount(), 0);
  EXPECT_EQ(com().State().RxHead, 0);
}

// Closing turns the transmitter interrupt off, so the ring is no longer emptied. The byte already
// in the UART still goes out.
TEST_F(ComOperations, TextQueuedBeforeCloseNeverReachesTheLine) {
  com().ComSendLine("hello");  // "h" is handed to the UART at once, the rest waits
  com().ComClose();
  m.IdleUntilQuiet();
  EXPECT_EQ(m.line().Sent(), "h");
}

TEST(ComOpen, LocalLineCarriesTheDoorsFlow) {
  SerialMachine m;
  machine::LocalLine local;
  m.pc().AttachUart(1, local);
  ASSERT_EQ(m.driver().ComOpen(1, 4096, 128), kComInstalled);
  EXPECT_EQ(m.driver().ComCarrier(), -1);
  // Twenty lines of 72 bytes, 1440 in all, pass through a 128-byte ring, so the local line has to
  // keep taking bytes.
  for (int i = 0; i < 20; ++i) m.driver().ComSendLine(std::string(70, '-'));
  EXPECT_EQ(m.driver().ComReadChar(), "");
  m.driver().ComSetDtr(1);
  m.driver().ComClose();
  EXPECT_TRUE(local.Outputs().data_terminal_ready);
}

}  // namespace
}  // namespace quorvel::serial::testing
