// Where the PC's serial ports are: how many there are and, for each, the base port of its
// UART's registers and the IRQ line the UART drives. The PC maps its UARTs there; the
// programs around the door that only count the ports (the wiring settings, the run log,
// the node runner) read this without the rest of the PC.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel::machine::pc {

inline constexpr int kSerialPortCount = 4;

// Where serial port n (1..4) lives: base port and the IRQ line its UART drives.
struct SerialSlot {
  uint16_t base_port;
  int irq;
};
inline constexpr std::array<SerialSlot, kSerialPortCount> kSerialSlots{{
    {0x03F8, 4},
    {0x02F8, 3},
    {0x03E8, 4},
    {0x02E8, 3},
}};

}  // namespace quorvel::machine::pc
