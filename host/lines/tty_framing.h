// Between the UART's view of a serial line (divisor latch, line control register) and a
// host terminal's rate and termios settings.
#pragma once

#include <termios.h>

#include <cstdint>

namespace quorvel::host::lines {

// The rate a divisor gives, in whole bits per second (115200 / divisor: 14400 for 8, 110 for
// 1047); 0 for divisor 0.
uint32_t RateOfDivisor(uint16_t divisor);
// The divisor that gives `bits_per_second`, a terminal's output rate as its driver reads it
// back, whatever speed its settings name (1 for rates above the UART clock); 0 for rate 0
// (B0: the line hung up).
uint16_t DivisorOf(uint32_t bits_per_second);
// Data bits, stop bits and parity of a terminal as line control bits 0-5.
uint8_t LineControlOf(const termios& modes);
// Sets data bits, stop bits and parity (none, odd, even, mark, space) from line control
// bits 0-5; the other settings are left alone.
void ApplyLineControl(uint8_t line_control, termios& modes);

}  // namespace quorvel::host::lines
