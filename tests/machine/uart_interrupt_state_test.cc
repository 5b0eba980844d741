// The UART derives IIR, LSR and its interrupt output only after accesses and line events
// that can change them. Long pseudo-random runs of register accesses (every offset, with
// and without the divisor latch, loop-back on and off) and line events check, after each
// step, that what it holds is what a fresh derivation gives: no skipped derivation is
// ever missed.
#include <gtest/gtest.h>

#include <random>

#include "machine/pc/uart8250.h"
#include "sim/simulated_line.h"
#include "tests/support/function_hook.h"

namespace quorvel::machine {
namespace {

TEST(UartInterruptState, StaysDerivedAfterEveryAccessAndLineEvent) {
  constexpr int kSteps = 20000;
  for (const bool fifos : {false, true}) {
    sim::SimulatedLine line;
    machine::pc::Uart8250 uart(line, machine::pc::UartSetup{.fifos_left_on = fifos});
    bool output = false;
    int edges = 0;
    quorvel::testing::FunctionHook<bool> output_hook{[&](bool level) {
      output = level;
      ++edges;
    }};
    uart.SetInterruptOutput(output_hook.hook());
    std::mt19937 random(fifos ? 16550u : 16450u);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (int step = 0; step < kSteps; ++step) {
      const auto offset = static_cast<uint16_t>(below(machine::pc::kUartPortCount));
      auto value = static_cast<uint8_t>(below(256));
      switch (below(10)) {
        case 0:
        case 1:
        case 2:
          uart.Read(offset);
          break;
        case 3:
        case 4:
          // Mostly without the divisor latch and loop-back, so the data paths are used.
          if (offset == static_cast<uint16_t>(machine::pc::UartReg::Lcr) && below(4) != 0) value &= 0x7F;
          if (offset == static_cast<uint16_t>(machine::pc::UartReg::Mcr) && below(4) != 0) value &= 0x0F;
          uart.Write(offset, value);
          break;
        case 5:
          line.Arrive(std::string(below(20), static_cast<char>(value)));
          break;
        case 6:
          line.SetCarrier(below(2) == 0);
          line.SetOtherInputs(below(2) == 0, below(2) == 0, below(2) == 0);
          break;
        case 7:
          line.SetReady(below(3) != 0);
          break;
        default:
          uart.Pump();
          break;
      }
      ASSERT_TRUE(uart.InterruptStateIsCurrent()) << "fifos " << fifos << " step " << step;
      ASSERT_EQ(output, uart.InterruptOutput()) << "fifos " << fifos << " step " << step;
    }
    EXPECT_GT(edges, 100) << "fifos " << fifos;  // the run did reach the interrupt paths
  }
}

}  // namespace
}  // namespace quorvel::machine
