// The UART model's register behaviour, driven through its ports as a driver would.
#include "machine/pc/uart8250.h"

#include <gtest/gtest.h>

#include "sim/simulated_line.h"
#include "tests/support/function_hook.h"

namespace quorvel::machine {
namespace {

class UartTest : public ::testing::Test {
 protected:
  uint8_t Read(machine::pc::UartReg reg) { return uart->Read(static_cast<uint16_t>(reg)); }
  void Write(machine::pc::UartReg reg, uint8_t value) { uart->Write(static_cast<uint16_t>(reg), value); }
  void Make(machine::pc::UartSetup setup = {}) {
    uart = std::make_unique<machine::pc::Uart8250>(line, setup);
    uart->SetInterruptOutput(output_hook.hook());
  }
  sim::SimulatedLine line;
  bool output = false;
  quorvel::testing::FunctionHook<bool> output_hook{[this](bool level) { output = level; }};
  std::unique_ptr<machine::pc::Uart8250> uart;
};

TEST_F(UartTest, DivisorLatchTakesOverOffsetsZeroAndOne) {
  Make();
  Write(machine::pc::UartReg::Ier, 0x05);
  Write(machine::pc::UartReg::Lcr, 0x83);
  Write(machine::pc::UartReg::Dll, 0x80);
  Write(machine::pc::UartReg::Dlm, 0x01);
  EXPECT_EQ(Read(machine::pc::UartReg::Dll), 0x80);
  EXPECT_EQ(Read(machine::pc::UartReg::Dlm), 0x01);
  EXPECT_EQ(uart->Divisor(), 0x0180);
  EXPECT_EQ(line.Divisor(), 0x0180);
  EXPECT_TRUE(uart->Registers().transmitter.empty());  // nothing went to THR

  Write(machine::pc::UartReg::Lcr, 0x03);
  EXPECT_EQ(Read(machine::pc::UartReg::Ier), 0x05);  // IER untouched by the latch writes
  Write(machine::pc::UartReg::Thr, 'A');
  uart->Pump();
  EXPECT_EQ(line.Sent(), "A");
  EXPECT_EQ(uart->Divisor(), 0x0180);
}

TEST_F(UartTest, UnusedBitsReadZeroAndScratchHoldsItsByte) {
  Make();
  Write(machine::pc::UartReg::Ier, 0xFF);
  Write(machine::pc::UartReg::Mcr, 0xFF);
  Write(machine::pc::UartReg::Scr, 0x5A);
  EXPECT_EQ(Read(machine::pc::UartReg::Ier), 0x0F);
  EXPECT_EQ(Read(machine::pc::UartReg::Mcr), 0x1F);
  EXPECT_EQ(Read(machine::pc::UartReg::Scr), 0x5A);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir) & 0xF0, 0);  // no FIFO bits on the 16450
}

// Every source at once, served from the highest priority down; each read clears only its
// own condition. Loop-back makes the overrun and the modem change without a line.
TEST_F(UartTest, InterruptIdentificationFollowsFixedPriority) {
  Make();
  Write(machine::pc::UartReg::Mcr, 0x10 | 0x08);  // loop-back (OUT2 loops to carrier detect)
  Read(machine::pc::UartReg::Msr);                // take the change the loop-back made
  Write(machine::pc::UartReg::Ier, 0x0F);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x02);  // switched on while THR empty
  Write(machine::pc::UartReg::Thr, 'a');
  uart->Pump();
  Write(machine::pc::UartReg::Thr, 'b');
  uart->Pump();                    // 'b' overruns 'a'
  Write(machine::pc::UartReg::Mcr, 0x10 | 0x08 | 0x01);  // DTR loops to DSR: a modem change

  struct Step {
    machine::pc::UartReg read;
    uint8_t value;
    uint8_t iir_after;
  };
  for (const Step s : {
           Step{machine::pc::UartReg::Iir, 0x06, 0x06},  // line status first; IIR read leaves it
           Step{machine::pc::UartReg::Lsr, 0x63, 0x04},  // overrun cleared -> received data
           Step{machine::pc::UartReg::Rbr, 'b', 0x02},   // data ready cleared -> THR empty
           Step{machine::pc::UartReg::Iir, 0x02, 0x00},  // reading it named clears THRE -> modem status
           Step{machine::pc::UartReg::Msr, 0xA2, 0x01},  // DSR and carrier, delta DSR; cleared -> none
       }) {
    EXPECT_EQ(Read(s.read), s.value) << "register " << int(s.read);
    EXPECT_EQ(uart->Registers().iir, s.iir_after) << "after register " << int(s.read);
  }
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr), 0x60);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0xA0);
}

TEST_F(UartTest, TransmitterEmptyInterruptRules) {
  Make();
  Write(machine::pc::UartReg::Mcr, 0x0B);  // OUT2, DTR and RTS kept raised
  Write(machine::pc::UartReg::Ier, 0x02);
  EXPECT_TRUE(output);                  // enabled with THR empty: at once
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x02);  // the read that names it clears it
  EXPECT_FALSE(output);
  Write(machine::pc::UartReg::Ier, 0x02);  // rewriting the same enable raises nothing
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x01);
  Write(machine::pc::UartReg::Ier, 0x00);
  Write(machine::pc::UartReg::Ier, 0x02);  // off and on again does
  EXPECT_TRUE(output);
  Write(machine::pc::UartReg::Thr, 'x');  // a THR write clears it
  EXPECT_FALSE(output);
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr) & 0x60, 0x00);

  line.SetReady(false);  // THR stays full while the line takes nothing
  uart->Pump();
  EXPECT_FALSE(output);
  EXPECT_EQ(line.Sent(), "");
  line.SetReady(true);
  EXPECT_TRUE(uart->HasIdleWork());
  uart->Pump();  // the line took it: empty again, interrupt again
  EXPECT_EQ(line.Sent(), "x");
  EXPECT_TRUE(output);
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr) & 0x60, 0x60);
}

TEST_F(UartTest, ReceivedBytesMoveInOnlyWhileRbrIsEmpty) {
  Make();
  Write(machine::pc::UartReg::Mcr, 0x0B);  // OUT2, DTR and RTS kept raised
  Write(machine::pc::UartReg::Ier, 0x01);
  line.Arrive("xyz");
  uart->Pump();
  EXPECT_TRUE(output);
  uart->Pump();  // RBR full: nothing moves, nothing is overrun
  EXPECT_EQ(line.PendingBytes(), 2u);
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr), 0x61);
  EXPECT_EQ(Read(machine::pc::UartReg::Rbr), 'x');
  EXPECT_FALSE(output);
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr), 0x60);
  EXPECT_EQ(Read(machine::pc::UartReg::Rbr), 'x');  // an empty RBR reads its last byte
  uart->Pump();
  EXPECT_EQ(Read(machine::pc::UartReg::Rbr), 'y');
}

// Switching the received-data interrupt on is where a driver takes the receiver: what
// waited on the line until then is dropped; what the receiver holds stays.
TEST(UartReceiverTaken, SwitchingReceivedDataOnDropsWhatWaitedOnTheLine) {
  struct Case {
    uint8_t before;
    uint8_t after;
    std::size_t left_on_line;
  };
  for (const Case c : {Case{0x00, 0x01, 0}, Case{0x00, 0x03, 0}, Case{0x02, 0x03, 0},
                       // received data on already, or not switched on
                       Case{0x01, 0x03, 2}, Case{0x03, 0x01, 2}, Case{0x00, 0x02, 2},
                       Case{0x01, 0x00, 2}}) {
    SCOPED_TRACE("IER " + std::to_string(c.before) + " -> " + std::to_string(c.after));
    sim::SimulatedLine line;
    machine::pc::Uart8250 uart(line);
    uart.Write(static_cast<uint16_t>(machine::pc::UartReg::Ier), c.before);
    line.Arrive("abc");
    uart.Pump();  // 'a' into RBR
    uart.Write(static_cast<uint16_t>(machine::pc::UartReg::Ier), c.after);
    EXPECT_EQ(line.PendingBytes(), c.left_on_line);
    EXPECT_EQ(uart.Read(static_cast<uint16_t>(machine::pc::UartReg::Rbr)), 'a');
  }
}

TEST_F(UartTest, ModemStatusReportsChangesOnceAndRaisesItsInterrupt) {
  Make();
  Write(machine::pc::UartReg::Mcr, 0x0B);  // OUT2, DTR and RTS kept raised
  Write(machine::pc::UartReg::Ier, 0x08);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0xB0);  // CTS, DSR, carrier; no change yet
  line.SetCarrier(false);
  uart->Pump();
  EXPECT_TRUE(output);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x00);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0x38);  // carrier gone, delta carrier
  EXPECT_FALSE(output);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0x30);
  line.SetOtherInputs(true, true, true);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0x70);  // ring rising: no change bit
  line.SetOtherInputs(true, true, false);
  EXPECT_EQ(Read(machine::pc::UartReg::Msr), 0x34);  // ring ended: trailing edge
}

TEST_F(UartTest, Out2GatesTheInterruptOutputAndLoopBackSilencesIt) {
  Make();
  struct Case {
    uint8_t mcr;
    bool output;
  };
  Write(machine::pc::UartReg::Ier, 0x01);
  line.Arrive("a");
  uart->Pump();
  for (const Case c : {Case{0x00, false}, Case{0x03, false}, Case{0x08, true},
                       Case{0x0B, true}, Case{0x18, false}}) {
    Write(machine::pc::UartReg::Mcr, c.mcr);
    EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x04) << "mcr " << int(c.mcr);  // pending all along
    EXPECT_EQ(output, c.output) << "mcr " << int(c.mcr);
  }
}

TEST_F(UartTest, ModemControlDrivesTheLineAndLoopBackDropsItsOutputs) {
  Make(machine::pc::UartSetup{.modem_control = 0x00});
  Write(machine::pc::UartReg::Mcr, 0x01);
  Write(machine::pc::UartReg::Mcr, 0x03);
  Write(machine::pc::UartReg::Thr, 'q');
  uart->Pump();
  EXPECT_EQ(line.Sent(), "q");
  Write(machine::pc::UartReg::Mcr, 0x13);  // loop-back: outputs forced inactive
  Write(machine::pc::UartReg::Mcr, 0x03);
  EXPECT_EQ(line.OutputHistory(), (std::vector<ModemOutputs>{
                                      {false, false}, {true, false}, {true, true},
                                      {false, false}, {true, true}}));
  // The line saw DTR drop after it was raised: it hung up, and raising DTR again does
  // not bring the call back.
  EXPECT_TRUE(line.HungUp());
  Write(machine::pc::UartReg::Thr, 'r');
  uart->Pump();
  EXPECT_EQ(line.Sent(), "q");
}

TEST_F(UartTest, FifosLeftOnShowInIirAndTimeOutServesBytesBelowTrigger) {
  Make(machine::pc::UartSetup{.fifos_left_on = true});
  Write(machine::pc::UartReg::Mcr, 0x0B);  // OUT2, DTR and RTS kept raised
  Write(machine::pc::UartReg::Ier, 0x01);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xC1);
  line.Arrive(std::string(20, 'f'));
  uart->Pump();  // 16 in the FIFO, above the trigger level of 14
  EXPECT_EQ(line.PendingBytes(), 4u);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xC4);
  for (int i = 0; i < 3; ++i) Read(machine::pc::UartReg::Rbr);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xC1);  // 13 left, below the trigger level
  uart->Pump();  // 3 more arrive: 16
  for (int i = 0; i < 3; ++i) Read(machine::pc::UartReg::Rbr);
  uart->Pump();  // 1 more arrives
  Read(machine::pc::UartReg::Rbr);
  uart->Pump();  // reading was activity: no time-out yet
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xC1);
  EXPECT_TRUE(uart->HasIdleWork());
  uart->Pump();  // a quiet idle point: the bytes below the trigger level time out
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xCC);
  Read(machine::pc::UartReg::Rbr);
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0xC1);

  Write(machine::pc::UartReg::Fcr, 0x00);  // FIFOs off: a 16450 again, the FIFO cleared
  EXPECT_EQ(Read(machine::pc::UartReg::Iir), 0x01);
  EXPECT_EQ(Read(machine::pc::UartReg::Lsr), 0x60);
}

}  // namespace
}  // namespace quorvel::machine
