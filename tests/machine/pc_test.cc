// The assembled PC: empty slots, the vector table, and when interrupts are delivered.
#include "machine/pc/pc.h"

#include <gtest/gtest.h>

#include "sim/fake_clock.h"
#include "sim/simulated_line.h"
#include "sim/simulated_waiter.h"

namespace quorvel::machine {
namespace {

constexpr uint16_t kCom1 = 0x03F8;
constexpr uint16_t kCom3 = 0x03E8;
constexpr uint8_t kVectorIrq4 = 0x0C;

class PcTest : public ::testing::Test {
 protected:
  sim::FakeClock clock;
  sim::SimulatedWaiter waiter{clock};
  sim::SimulatedLine line{&clock};
  machine::pc::Pc pc{clock, waiter};
};

TEST_F(PcTest, EmptySlotsReadFFAndTheFirstUartAnswersOnlyAtItsPorts) {
  for (const machine::pc::SerialSlot& slot : machine::pc::kSerialSlots) {
    for (uint16_t offset = 0; offset < machine::pc::kUartPortCount; ++offset) {
      EXPECT_EQ(pc.bus().Read(slot.base_port + offset), 0xFF) << slot.base_port + offset;
    }
  }
  pc.AttachUart(1, line);
  EXPECT_EQ(pc.bus().Read(kCom1 + 1), 0x00);
  EXPECT_EQ(pc.bus().Read(kCom1 + 8), 0xFF);
  EXPECT_EQ(pc.bus().Read(0x02F9), 0xFF);
  EXPECT_EQ(pc.AttachUart(5, line), nullptr);
}

// COM1 and COM3 share IRQ 4: the line is high while either UART drives it, so the PIC
// latches a request only when it rises from low; a UART replaced stops driving it.
TEST_F(PcTest, UartsSharingAnIrqLineDriveItTogether) {
  sim::SimulatedLine line3;
  const machine::pc::UartSetup out2_on{.modem_control = 0x0B};
  pc.AttachUart(1, line, out2_on);
  pc.AttachUart(3, line3, out2_on);
  pc.cpu().DisableInterrupts();  // requests are taken by hand below
  pc.bus().Write(machine::pc::kPicMaskPort, 0xA8);
  // True when IRQ 4 latched a request since the last look; takes it and ends it.
  const auto requested = [this] {
    if ((pc.pic().RequestRegister() & 0x10) == 0) return false;
    pc.pic().Acknowledge();
    pc.bus().Write(machine::pc::kPicCommandPort, machine::pc::kNonSpecificEoi);
    return true;
  };
  // A UART drives its output while its transmitter-empty interrupt is pending: switching
  // IER bit 1 on with THR empty raises it, an IIR read naming it lowers it.
  const auto raise = [this](uint16_t base) {
    pc.bus().Write(base + 1, 0x00);
    pc.bus().Write(base + 1, 0x02);
  };
  const auto lower = [this](uint16_t base) { pc.bus().Read(base + 2); };

  raise(kCom1);
  EXPECT_TRUE(requested());
  raise(kCom3);
  EXPECT_FALSE(requested());  // the line was high already
  lower(kCom1);
  raise(kCom1);
  EXPECT_FALSE(requested());  // COM3 held the line meanwhile
  lower(kCom1);
  lower(kCom3);
  raise(kCom3);
  EXPECT_TRUE(requested());
  pc.AttachUart(3, line3, out2_on);  // the new UART starts idle: the line falls
  raise(kCom1);
  EXPECT_TRUE(requested());
}

TEST_F(PcTest, VectorsRoundTripAndStartAtTheFirmware) {
  EXPECT_EQ(pc.vectors().Get(kVectorIrq4), machine::pc::kFirmwareIrqHandler);
  EXPECT_EQ(pc.vectors().Get(0x21), machine::pc::kFirmwareIret);
  const machine::pc::FarAddress a = pc.vectors().AddHandler([] {});
  const machine::pc::FarAddress b = pc.vectors().AddHandler([] {});
  EXPECT_NE(a, b);
  pc.vectors().Set(kVectorIrq4, machine::pc::FarAddress{0x1234, 0xABCD});
  EXPECT_EQ(pc.vectors().Get(kVectorIrq4), (machine::pc::FarAddress{0x1234, 0xABCD}));
}

// A UART at COM1 with its received-data interrupt on and IRQ 4 unmasked; the handler
// notes the interrupt flag, serves RBR and ends the interrupt.
class DeliveryTest : public PcTest {
 protected:
  void SetUp() override {
    uart = pc.AttachUart(1, line, machine::pc::UartSetup{.modem_control = 0x0B});
    pc.vectors().Set(kVectorIrq4, pc.vectors().AddHandler([this] {
      ++runs;
      flag_inside = pc.cpu().InterruptsEnabled();
      pc.bus().Read(kCom1);
      pc.bus().Write(machine::pc::kPicCommandPort, machine::pc::kNonSpecificEoi);
    }));
    pc.bus().Write(kCom1 + 1, 0x01);
    pc.bus().Write(machine::pc::kPicMaskPort, 0xA8);
  }
  machine::pc::Uart8250* uart = nullptr;
  int runs = 0;
  bool flag_inside = true;
};

TEST_F(DeliveryTest, IdleDeliversWithTheFlagClearInsideAndSetAfter) {
  line.Arrive("a");
  EXPECT_TRUE(pc.Idle());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(flag_inside);
  EXPECT_TRUE(pc.cpu().InterruptsEnabled());
  EXPECT_EQ(pc.pic().InServiceRegister(), 0x00);
  EXPECT_FALSE(pc.Idle());
  EXPECT_EQ(runs, 1);
}

TEST_F(DeliveryTest, IdleUntilSettledStopsAtItsBoundAndFlushesOnce) {
  line.Arrive(std::string(machine::pc::Pc::kSettleRounds + 100, 'x'));
  const int flushes = line.FlushCount();
  EXPECT_FALSE(pc.IdleUntilSettled());  // a byte per round: the bound is reached first
  EXPECT_EQ(runs, machine::pc::Pc::kSettleRounds);
  EXPECT_EQ(line.FlushCount(), flushes + 1);
  EXPECT_TRUE(pc.IdleUntilSettled());
  EXPECT_EQ(line.PendingBytes(), 0u);
  EXPECT_EQ(runs, machine::pc::Pc::kSettleRounds + 100);
}

// A line that takes bytes into a batch of two and no more until it is flushed, as a
// socket line holds a full batch until its flush sends it.
class BatchingLine final : public SerialLine {
 public:
  bool ReadyForByte() const override { return held < 2; }
  void SendByte(uint8_t) override { ++held; }
  void SetModemOutputs(ModemOutputs) override {}
  void Flush() override { held = 0; }
  std::optional<uint8_t> TakeByte() override { return std::nullopt; }
  ModemInputs ReadModemInputs() const override { return {}; }
  int held = 0;
};

// The flush at the end makes the line ready again while THR holds a byte: the machine
// has not settled then, or a sender waiting for room would sleep with nothing to wake it.
TEST_F(PcTest, IdleUntilSettledIsNotSettledWhenTheFlushLeavesTheLineReady) {
  BatchingLine batching;
  batching.held = 2;  // a full batch
  pc.AttachUart(1, batching);
  pc.bus().Write(kCom1, 'a');
  EXPECT_FALSE(pc.IdleUntilSettled());  // nothing moved, then the flush made room for 'a'
  EXPECT_EQ(batching.held, 0);
  EXPECT_TRUE(pc.IdleUntilSettled());  // 'a' went and THR is empty
  EXPECT_EQ(batching.held, 0);         // flushed again at the end
  EXPECT_TRUE(pc.UartAt(1)->Registers().transmitter.empty());
}

TEST_F(DeliveryTest, ARequestWaitsForTheFlagAndComesWithTheEnable) {
  pc.cpu().DisableInterrupts();
  line.Arrive("a");
  pc.Idle();
  pc.bus().Read(kCom1 + 5);
  EXPECT_EQ(runs, 0);
  pc.cpu().EnableInterrupts();
  EXPECT_EQ(runs, 1);
}

TEST_F(DeliveryTest, PortAccessDeliversRightAfterIt) {
  pc.bus().SetTracing(true);
  pc.bus().Write(kCom1 + 1, 0x03);  // THR empty: the transmitter interrupts at once
  EXPECT_EQ(runs, 1);
  ASSERT_GE(pc.bus().Trace().size(), 2u);
  EXPECT_EQ(pc.bus().Trace()[0], machine::pc::BusAccess::Out(kCom1 + 1, 0x03));
  EXPECT_EQ(pc.bus().Trace()[1], machine::pc::BusAccess::In(kCom1, 0x00));  // the handler's first access
}

// The end of the program: the byte waiting in THR reaches the line with no idle point,
// and nothing else moves (no received byte taken, no interrupt delivered).
TEST_F(DeliveryTest, FinishTransmissionSendsWhatThrHoldsAndNothingElse) {
  line.Arrive("a");
  pc.bus().Write(kCom1, 'Z');
  EXPECT_EQ(line.Sent(), "");
  const int flushes = line.FlushCount();
  pc.FinishTransmission();
  EXPECT_EQ(line.Sent(), "Z");
  EXPECT_GT(line.FlushCount(), flushes);
  EXPECT_TRUE(uart->Registers().transmitter.empty());
  EXPECT_EQ(line.PendingBytes(), 1u);
  EXPECT_EQ(runs, 0);
  pc.FinishTransmission();
  EXPECT_EQ(line.Sent(), "Z");
}

TEST_F(DeliveryTest, FirmwareHandlerEndsTheInterruptAndVanishedCodeIsCounted) {
  pc.vectors().Set(kVectorIrq4, machine::pc::kFirmwareIrqHandler);
  pc.bus().SetTracing(true);
  line.Arrive("a");
  pc.Idle();
  EXPECT_EQ(pc.bus().Trace(), (std::vector<machine::pc::BusAccess>{machine::pc::BusAccess::Out(
                                  machine::pc::kPicCommandPort, machine::pc::kNonSpecificEoi)}));
  EXPECT_EQ(pc.pic().InServiceRegister(), 0x00);

  pc.vectors().Set(kVectorIrq4, machine::pc::FarAddress{0x7000, 0x0000});  // nothing lives there
  pc.bus().Read(kCom1);  // a new edge
  line.Arrive("b");
  pc.Idle();
  EXPECT_EQ(pc.LostInterrupts(), 1);
  EXPECT_EQ(pc.pic().InServiceRegister(), 0x10);
}

}  // namespace
}  // namespace quorvel::machine
