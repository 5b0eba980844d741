// A device's registers as a program reaches them: byte reads and writes of the device's
// ports on the bus, named by register (an offset from the device's base port) instead of
// by port number. The serial driver reaches its UART and the interrupt controller so.
#pragma once

#include <cstdint>

#include "machine/pc/io_bus.h"

namespace quorvel::machine::pc {

template <typename Register>
class PortWindow {
 public:
  constexpr PortWindow(IoBus& bus, uint16_t base_port) : bus_(&bus), base_port_(base_port) {}

  uint8_t In(Register reg) const { return bus_->Read(Port(reg)); }
  void Out(Register reg, uint8_t value) const { bus_->Write(Port(reg), value); }

  constexpr uint16_t Port(Register reg) const {
    return static_cast<uint16_t>(base_port_ + static_cast<uint16_t>(reg));
  }

 private:
  IoBus* bus_;
  uint16_t base_port_;
};

}  // namespace quorvel::machine::pc
