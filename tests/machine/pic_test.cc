// The 8259's request, mask and in-service rules, through its ports where a program would
// use them.
#include "machine/pc/pic8259.h"

#include <gtest/gtest.h>

namespace quorvel::machine {
namespace {

constexpr uint16_t kCommand = 0;
constexpr uint16_t kMask = 1;

TEST(Pic8259, RequestsAreLatchedOnTheRisingEdgeOnly) {
  machine::pc::Pic8259 pic(0x00);
  pic.SetRequestLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  pic.Write(kCommand, machine::pc::kNonSpecificEoi);
  pic.SetRequestLine(4, true);  // still high: no new request
  EXPECT_FALSE(pic.InterruptPending());
  pic.SetRequestLine(4, false);
  EXPECT_FALSE(pic.InterruptPending());
  pic.SetRequestLine(4, true);  // a new edge
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
}

TEST(Pic8259, MaskedRequestWaitsForItsUnmasking) {
  machine::pc::Pic8259 pic;  // the firmware's mask B8h: IRQ 3 and 4 masked
  EXPECT_EQ(pic.Read(kMask), 0xB8);
  pic.SetRequestLine(3, true);
  EXPECT_EQ(pic.RequestRegister(), 0x08);
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);
  pic.Write(kMask, 0xB0);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);
  EXPECT_EQ(pic.InServiceRegister(), 0x08);
  EXPECT_EQ(pic.RequestRegister(), 0x00);
}

TEST(Pic8259, PriorityAndEndOfInterrupt) {
  machine::pc::Pic8259 pic(0x00);
  pic.SetRequestLine(4, true);
  pic.SetRequestLine(3, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);  // IRQ 3 above IRQ 4
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);  // IRQ 4 waits below the level in service
  pic.Write(kCommand, machine::pc::kNonSpecificEoi);
  EXPECT_EQ(pic.Acknowledge(), 0x0C);

  // While IRQ 4 is served, IRQ 3 gets through; EOI ends the highest in service first.
  pic.SetRequestLine(3, false);
  pic.SetRequestLine(3, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);
  EXPECT_EQ(pic.InServiceRegister(), 0x18);
  pic.Write(kCommand, 0x0B);  // OCW3: read ISR at the command port
  EXPECT_EQ(pic.Read(kCommand), 0x18);
  pic.Write(kCommand, machine::pc::kNonSpecificEoi);
  EXPECT_EQ(pic.InServiceRegister(), 0x10);
  pic.Write(kCommand, 0x64);  // specific EOI for IRQ 4
  EXPECT_EQ(pic.InServiceRegister(), 0x00);
}

TEST(Pic8259, InitializationSequenceSetsTheVectorBase) {
  machine::pc::Pic8259 pic;
  pic.Write(kCommand, 0x13);  // ICW1: edge, single, ICW4 needed
  pic.Write(kMask, 0x50);     // ICW2: vectors from 50h
  pic.Write(kMask, 0x01);     // ICW4
  EXPECT_EQ(pic.MaskRegister(), 0x00);
  pic.Write(kMask, 0xEF);
  pic.SetRequestLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), 0x54);
}

}  // namespace
}  // namespace quorvel::machine
