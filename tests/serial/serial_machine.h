// A small emulated PC for driver tests, built in order and torn down in reverse: fake
// clock, simulated waiter, the Pc, DOS memory that can be told to refuse a block, a record
// of the pool resizes, and the driver. A scripted UART can stand in at a port where a test
// needs IIR values no real UART would give in that order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "machine/clock.h"
#include "machine/dos/dos_memory.h"
#include "machine/pc/io_bus.h"
#include "machine/pc/pc.h"
#include "machine/pc/uart8250_registers.h"
#include "serial/com_driver.h"
#include "sim/fake_clock.h"
#include "sim/simulated_line.h"
#include "sim/simulated_waiter.h"

namespace quorvel::serial::testing {

using machine::pc::BusAccess;
using machine::pc::UartReg;

inline constexpr uint16_t kCom2 = 0x02F8;

// The port of register `reg` of the UART at `base`.
constexpr uint16_t UartPort(uint16_t base, UartReg reg) {
  return static_cast<uint16_t>(base + static_cast<uint16_t>(reg));
}

// DOS blocks in a map; allocation number `refuse_at` (counted from 1) is refused.
class FakeDosMemory final : public machine::dos::DosMemory {
 public:
  std::optional<uint16_t> Allocate(uint16_t paragraphs) override {
    ++allocations;
    requested.push_back(paragraphs);
    if (refuse_at && allocations == *refuse_at) return std::nullopt;
    const uint16_t segment = next_segment_;
    next_segment_ = static_cast<uint16_t>(next_segment_ + paragraphs + 1);
    blocks_[segment].assign(static_cast<std::size_t>(paragraphs) * machine::dos::kParagraphBytes, 0);
    return segment;
  }
  void Free(uint16_t segment) override {
    freed.push_back(segment);
    blocks_.erase(segment);
  }
  std::span<uint8_t> BlockBytes(uint16_t segment) override {
    const auto it = blocks_.find(segment);
    if (it == blocks_.end()) return {};
    return it->second;
  }
  std::size_t LiveBlocks() const { return blocks_.size(); }

  std::optional<int> refuse_at;
  int allocations = 0;
  std::vector<uint16_t> requested;
  std::vector<uint16_t> freed;

 private:
  uint16_t next_segment_ = 0x2000;
  std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

// A UART stand-in that answers from a script: IIR gives the queued values and then 01h
// (nothing pending), so a handler under test always comes to an end; IER and MCR hold
// what was written; LSR, MSR and RBR give fixed values.
class ScriptedUart final : public machine::pc::IoDevice {
 public:
  uint8_t Read(uint16_t offset) override {
    switch (static_cast<UartReg>(offset)) {
      case UartReg::Rbr:
        return rbr;
      case UartReg::Ier:
        return ier;
      case UartReg::Iir: {
        if (iir_script.empty()) return machine::pc::iir::kNoInterruptPending;
        const uint8_t value = iir_script.front();
        iir_script.pop_front();
        return value;
      }
      case UartReg::Mcr:
        return mcr;
      case UartReg::Lsr:
        return lsr;
      case UartReg::Msr:
        return msr;
      default:
        return 0;
    }
  }
  void Write(uint16_t offset, uint8_t value) override {
    if (static_cast<UartReg>(offset) == UartReg::Ier) ier = value;
    if (static_cast<UartReg>(offset) == UartReg::Mcr) mcr = value;
  }

  std::deque<uint8_t> iir_script;
  uint8_t rbr = 0;
  uint8_t ier = 0;
  uint8_t mcr = 0;
  uint8_t lsr = machine::pc::lsr::kTransmitterHoldingEmpty | machine::pc::lsr::kTransmitterEmpty;
  uint8_t msr = 0;
};

class SerialMachine {
 public:
  SerialMachine()
      : waiter_(clock_),
        line_(&clock_),
        pc_(clock_, waiter_),
        driver_(std::make_unique<ComDriver>(pc_, memory_, [this](int32_t n, rt::Site) {
          pool_calls_.push_back(n);
          return 0;
        })) {
    waiter_.AddSource(line_);
  }
  ~SerialMachine() {
    driver_.reset();
    waiter_.RemoveSource(line_);
  }

  // A real UART at COM2 on the simulated line.
  machine::pc::Uart8250& AttachUart(machine::pc::UartSetup setup = {}) {
    return *pc_.AttachUart(2, line_, setup);
  }
  // The scripted stand-in at COM2.
  ScriptedUart& AttachScripted() {
    pc_.bus().Map(kCom2, machine::pc::kUartPortCount, scripted_);
    return scripted_;
  }

  // Idles the machine until the line has nothing more to give and a last idle point
  // moved nothing; fails after `limit` idle points.
  void IdleUntilQuiet(int limit = 100000) {
    for (int i = 0; i < limit; ++i) {
      if (!pc_.Idle()) return;
    }
    ADD_FAILURE() << "the machine never became quiet";
  }

  void StartTrace() {
    pc_.bus().ClearTrace();
    pc_.bus().SetTracing(true);
  }
  std::vector<BusAccess> TakeTrace() {
    std::vector<BusAccess> trace = pc_.bus().Trace();
    pc_.bus().SetTracing(false);
    pc_.bus().ClearTrace();
    return trace;
  }

  sim::FakeClock& clock() { return clock_; }
  machine::pc::Pc& pc() { return pc_; }
  sim::SimulatedLine& line() { return line_; }
  FakeDosMemory& memory() { return memory_; }
  ComDriver& driver() { return *driver_; }
  const std::vector<int32_t>& pool_calls() const { return pool_calls_; }

 private:
  sim::FakeClock clock_;
  sim::SimulatedWaiter waiter_;
  sim::SimulatedLine line_;
  FakeDosMemory memory_;
  ScriptedUart scripted_;
  machine::pc::Pc pc_;
  std::vector<int32_t> pool_calls_;
  std::unique_ptr<ComDriver> driver_;
};

// Trace entries on a UART register of COM2 and on the 8259.
inline BusAccess In(UartReg reg, uint8_t value) {
  return BusAccess::In(UartPort(kCom2, reg), value);
}
inline BusAccess Out(UartReg reg, uint8_t value) {
  return BusAccess::Out(UartPort(kCom2, reg), value);
}
inline BusAccess InMask(uint8_t value) { return BusAccess::In(machine::pc::kPicMaskPort, value); }
inline BusAccess OutMask(uint8_t value) { return BusAccess::Out(machine::pc::kPicMaskPort, value); }
inline BusAccess Eoi() {
  return BusAccess::Out(machine::pc::kPicCommandPort, machine::pc::kNonSpecificEoi);
}

}  // namespace quorvel::serial::testing
