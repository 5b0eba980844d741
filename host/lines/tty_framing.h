// Between the UART's view of a serial line (divisor latch, line control register) and a
// host terminal's termios settings.
#pragma once

#include <termios.h>

#include <cstdint>

namespace quorvel::host::lines {

// The termios speed nearest to `bits_per_second` by difference. A tie (14400, 28800)
// takes the higher, so the host side of a modem is never slower than the rate asked for.
speed_t NearestSpeed(uint32_t bits_per_second);
// The rate of a termios speed; 0 for B0 or a speed this table does not know.
uint32_t RateOfSpeed(speed_t speed);

// The divisor that gives a terminal's output speed (1 for speeds above the UART clock),
// or 0 when its speed is B0 or unknown.
uint16_t DivisorOf(const termios& modes);
// Data bits, stop bits and parity of a terminal as line control bits 0-5.
uint8_t LineControlOf(const termios& modes);
// Sets data bits, stop bits and parity (none, odd, even, mark, space) from line control
// bits 0-5; the other settings are left alone.
void ApplyLineControl(uint8_t line_control, termios& modes);

}  // namespace quorvel::host::lines
