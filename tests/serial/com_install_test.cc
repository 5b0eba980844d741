// Taking over and giving back a port, compared as exact port traces.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/serial/serial_machine.h"

namespace quorvel::serial::testing {
namespace {

using machine::pc::kFirmwareIrqHandler;

// Runs ComInstall and ComUninstall on an emulated PC and checks the exact order of port reads and
// writes as well as the end result. Each test builds its own SerialMachine, usually attaches a
// UART at COM2, and calls StartTrace just before the step under test, so that setup accesses stay
// out of the comparison. TakeTrace hands over the record and stops tracing. What the trace can't
// show is checked separately: the driver state, the interrupt vector, the 8259 mask and the DOS
// blocks.
constexpr int16_t kRx = 4096;
constexpr int16_t kTx = 128;
constexpr uint8_t kVectorCom2 = 0x0B;

// Every scalar of the state, for "nothing changed" comparisons.
auto Fields(const ComState& s) {
  // make_tuple copies the values, so the result is a snapshot that later driver calls can't alter.
  // Buffers are compared by segment only, not by content. A scalar added to ComState has to be
  // added here too, or a change to it goes unnoticed.
  return std::make_tuple(s.Installed, s.BasePort, s.VectorNumber, s.IrqMaskBit, s.SavedIer,
                         s.SavedPicMask, s.SavedMcr, s.SavedVector.segment, s.SavedVector.offset,
                         s.RxBuffer.segment, s.RxSize, s.RxHead, s.RxTail, s.RxCount,
                         s.TxBuffer.segment, s.TxSize, s.TxHead, s.TxTail, s.TxCount);
}

TEST(ComInstall, InstallsAndUninstallsInTheDocumentedOrder) {
  SerialMachine m;
  m.AttachUart();  // as the board left it: IER 00h, MCR 03h; the 8259 mask is B8h

  m.StartTrace();
  EXPECT_EQ(m.driver().ComInstall(2, kRx, kTx), kComInstalled);
  // The order matters: IER is zeroed and the IRQ line masked before MCR and IER are set up, and
  // the line is opened last. MCR gains bit 3, 03h | 08h = 0Bh, which on a PC lets the UART's
  // interrupt reach the 8259. Clearing IRQ 3's bit turns B8h into B0h.
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{
                               In(UartReg::Ier, 0x00), Out(UartReg::Ier, 0x00),
                               In(UartReg::Ier, 0x00),       // a UART answers
                               InMask(0xB8), OutMask(0xB8),  // served line masked
                               In(UartReg::Mcr, 0x03), Out(UartReg::Mcr, 0x0B),
                               Out(UartReg::Ier, 0x01),
                               InMask(0xB8), OutMask(0xB0),  // and unmasked
                           }));
  const ComState& s = m.driver().State();
  EXPECT_EQ(s.Installed, 1);
  EXPECT_EQ(s.SavedVector, kFirmwareIrqHandler);
  EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), m.driver().HandlerAddress());
  // 4096 / 16 + 1 and 128 / 16 + 1 paragraphs.
  EXPECT_EQ(m.memory().requested, (std::vector<uint16_t>{257, 9}));
  EXPECT_TRUE(m.pc().cpu().InterruptsEnabled());
  EXPECT_TRUE(m.line().Outputs().data_terminal_ready);
  EXPECT_TRUE(m.line().Outputs().request_to_send);

  m.StartTrace();
  m.driver().ComUninstall();
  // Undoes the install: 0Bh loses bit 3 and becomes 03h, IER goes to zero, and B0h | 08h = B8h
  // masks the line again.
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{
                               In(UartReg::Mcr, 0x0B), Out(UartReg::Mcr, 0x03),
                               Out(UartReg::Ier, 0x00),
                               InMask(0xB0), OutMask(0xB8),
                           }));
  EXPECT_EQ(m.driver().State().Installed, 0);
  EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), kFirmwareIrqHandler);
  EXPECT_EQ(m.memory().LiveBlocks(), 0u);
  EXPECT_TRUE(m.pc().cpu().InterruptsEnabled());

  // Uninstall while not installed does nothing.
  m.StartTrace();
  m.driver().ComUninstall();
  EXPECT_TRUE(m.TakeTrace().empty());
}

// Ports 1 and 3 share IRQ 4, ports 2 and 4 share IRQ 3. The vector is 8 plus the IRQ number and
// the mask bit is 1 shifted by it: IRQ 4 gives 0Ch and 10h.
TEST(ComInstall, PortTableRowsReachTheirUartVectorAndIrq) {
  struct Case {
    int16_t port;
    uint8_t vector;
    uint8_t mask_bit;
  };
  for (const Case c : {Case{1, 0x0C, 0x10}, Case{2, 0x0B, 0x08}, Case{3, 0x0C, 0x10},
                       Case{4, 0x0B, 0x08}}) {
    SerialMachine m;
    m.pc().AttachUart(c.port, m.line());
    ASSERT_EQ(m.driver().ComInstall(c.port, kRx, kTx), kComInstalled) << "port " << c.port;
    // Port numbers count from 1 and the slot table from 0.
    EXPECT_EQ(m.driver().State().BasePort, machine::pc::kSerialSlots[static_cast<size_t>(c.port - 1)].base_port);
    EXPECT_EQ(m.pc().vectors().Get(c.vector), m.driver().HandlerAddress()) << "port " << c.port;
    // In the 8259 a clear mask bit means the line is let through.
    EXPECT_EQ(m.pc().pic().MaskRegister() & c.mask_bit, 0) << "port " << c.port;
  }
}

TEST(ComInstall, PortNumberOutsideOneToFourTouchesNoPort) {
  // Covers both neighbours of the valid range, a negative number and the smallest int16_t.
  for (const int16_t port : {int16_t{0}, int16_t{5}, int16_t{-1}, int16_t{-32768}}) {
    SerialMachine m;
    m.AttachUart();
    m.StartTrace();
    EXPECT_EQ(m.driver().ComInstall(port, kRx, kTx), kComNoSuchPort) << "port " << port;
    EXPECT_TRUE(m.TakeTrace().empty()) << "port " << port;
    // The fake memory counts refused requests as well, so zero means that no block was even asked
    // for.
    EXPECT_EQ(m.memory().allocations, 0) << "port " << port;
    EXPECT_EQ(m.driver().State().Installed, 0);
  }
}

// With no device at the address, the 00h written to IER reads back as FFh. That mismatch ends the
// install after three accesses, before memory, the vector or the 8259 is touched.
TEST(ComInstall, PortWithoutUartReadsFFAndGivesTwo) {
  SerialMachine m;  // nothing at COM2
  m.StartTrace();
  EXPECT_EQ(m.driver().ComInstall(2, kRx, kTx), kComNoSuchPort);
  EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{In(UartReg::Ier, 0xFF), Out(UartReg::Ier, 0x00),
                                                   In(UartReg::Ier, 0xFF)}));
  EXPECT_EQ(m.memory().allocations, 0);
  EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), kFirmwareIrqHandler);
}

// Buffers are requested after the IER probe but before the vector, 8259 mask and MCR are changed.
// A refusal therefore only has to return the blocks already obtained, and IER stays at the 00h the
// probe wrote, not the 05h found.
TEST(ComInstall, RefusedBufferBlockGivesThreeAndLeavesIerAtZero) {
  struct Case {
    int refused_allocation;
    std::size_t frees;  // the receive block is given back when the transmit one is refused
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}}) {
    SerialMachine m;
    m.AttachUart();
    m.pc().bus().Write(UartPort(kCom2, UartReg::Ier), 0x05);  // what the board left enabled
    m.memory().refuse_at = c.refused_allocation;

    m.StartTrace();
    EXPECT_EQ(m.driver().ComInstall(2, kRx, kTx), kComNoBufferMemory);
    EXPECT_EQ(m.TakeTrace(), (std::vector<BusAccess>{In(UartReg::Ier, 0x05),
                                                     Out(UartReg::Ier, 0x00),
                                                     In(UartReg::Ier, 0x00)}))
        << "refused allocation " << c.refused_allocation;
    // The number of Free calls is checked besides the live blocks, since LiveBlocks alone would
    // not reveal an extra Free of an unknown segment.
    EXPECT_EQ(m.memory().freed.size(), c.frees);
    EXPECT_EQ(m.memory().LiveBlocks(), 0u);
    EXPECT_EQ(m.driver().State().Installed, 0);
    EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), kFirmwareIrqHandler);
    EXPECT_EQ(m.pc().pic().MaskRegister(), 0xB8);
    EXPECT_EQ(m.pc().UartAt(2)->Registers().mcr, 0x03);
  }
}

// The second call names a port without a UART and other sizes. Getting kComAlreadyInstalled, not
// kComNoSuchPort, shows that the installed check comes before the probe.
TEST(ComInstall, SecondInstallGivesOneAndChangesNothing) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, kRx, kTx), kComInstalled);
  const auto before = Fields(m.driver().State());

  m.StartTrace();
  EXPECT_EQ(m.driver().ComInstall(1, 16, 16), kComAlreadyInstalled);
  EXPECT_TRUE(m.TakeTrace().empty());
  EXPECT_EQ(Fields(m.driver().State()), before);
  // Both allocations belong to the first install.
  EXPECT_EQ(m.memory().allocations, 2);
}

// The DTR bit left behind is the OR of the bit found at install and the bit set now, so 02h found
// with DTR raised ends as 03h. Only when both are clear does DTR drop.
TEST(ComUninstall, DtrStaysRaisedIfRaisedAtInstallOrNow) {
  struct Case {
    uint8_t found_mcr;  // MCR as the board left it
    int16_t dtr;        // ComSetDtr before the uninstall
    uint8_t after_mcr;
  };
  for (const Case c : {
           Case{0x03, 1, 0x03},  // raised, raised -> raised
           Case{0x03, 0, 0x03},  // raised, dropped -> raised
           Case{0x02, 1, 0x03},  // dropped, raised -> raised
           Case{0x02, 0, 0x02},  // dropped, dropped -> dropped
       }) {
    SerialMachine m;
    m.AttachUart(machine::pc::UartSetup{.modem_control = c.found_mcr});
    ASSERT_EQ(m.driver().ComInstall(2, kRx, kTx), kComInstalled);
    m.driver().ComSetDtr(c.dtr);
    m.driver().ComUninstall();
    // The cast to int makes the message print a number, because a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(m.pc().UartAt(2)->Registers().mcr, c.after_mcr)
        << "found " << int(c.found_mcr) << " dtr " << c.dtr;
    EXPECT_EQ(m.line().Outputs().data_terminal_ready, (c.after_mcr & 0x01) != 0);
  }
}

// Uninstall must change its own bit in the current mask, not write the saved mask back. Here 92h |
// 08h = 9Ah, while restoring B8h would undo the other program's changes to bits 1 and 5.
TEST(ComUninstall, AnotherLinesMaskBitChangedMeanwhileSurvives) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, kRx, kTx), kComInstalled);  // mask B8h -> B0h
  // Another program unmasks IRQ 5 and masks IRQ 1 while the door runs.
  m.pc().bus().Write(0x21, 0x92);
  m.driver().ComUninstall();
  EXPECT_EQ(m.pc().pic().MaskRegister(), 0x9A);  // only IRQ 3's bit went back
}

TEST(ComUninstall, RemovalForFatalExitAndDestructionGiveThePortBack) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, kRx, kTx), kComInstalled);
  m.driver().RemoveForFatalExit();
  EXPECT_EQ(m.driver().State().Installed, 0);
  EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), kFirmwareIrqHandler);
  EXPECT_EQ(m.pc().UartAt(2)->Registers().ier, 0x00);
  m.driver().RemoveForFatalExit();  // nothing more to remove

  // Declared outside the inner block so that it outlives the second driver, whose destructor still
  // has to free its buffers here.
  FakeDosMemory memory;
  {
    ComDriver second(m.pc(), memory, nullptr);
    ASSERT_EQ(second.ComInstall(2, kRx, kTx), kComInstalled);
  }
  // No explicit uninstall was made, so these results come from the destructor of the second
  // driver.
  EXPECT_EQ(m.pc().vectors().Get(kVectorCom2), kFirmwareIrqHandler);
  EXPECT_EQ(m.pc().pic().MaskRegister(), 0xB8);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
}

TEST(ComInstall, ReinstallWithSmallerBuffersStoresInsideTheNewBlock) {
  SerialMachine m;
  m.AttachUart();
  ASSERT_EQ(m.driver().ComInstall(2, 512, 16), kComInstalled);
  m.line().Arrive(std::string(300, 'a'));
  m.IdleUntilQuiet();
  for (int i = 0; i < 300; ++i) m.driver().ComReadChar();
  // Reading moves only the tail, so the head stays at 300. It has not wrapped, since the ring
  // holds 512 bytes.
  ASSERT_EQ(m.driver().State().RxHead, 300);
  m.driver().ComUninstall();

  // A byte waiting in RBR interrupts as soon as the new install unmasks the line, before
  // its flushes; the old head (300) lies beyond the new 16-byte ring's 272-byte block.
  m.line().Arrive("b");
  // One idle point moves the byte into RBR. The uninstall left IER at zero, so no interrupt
  // fetches it yet.
  m.pc().Idle();
  ASSERT_EQ(m.driver().ComInstall(2, 16, 16), kComInstalled);
  const ComState& s = m.driver().State();
  // Finding the byte at index 0 shows that the head was reset before the line was unmasked. The
  // flush clears the count but leaves the stored byte in place.
  EXPECT_EQ(s.RxBuffer.bytes[0], 'b');
  EXPECT_EQ(s.RxCount, 0);  // and then dropped by the flush
}

}  // namespace
}  // namespace quorvel::serial::testing
