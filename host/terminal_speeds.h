// The speeds <termios.h> names (B50 ... B230400) and their rates, and which rate a terminal
// asked for a rate between them runs at.
#pragma once

#include <termios.h>

#include <cstdint>

namespace quorvel::host {

// The termios speed nearest to `bits_per_second` by difference. A tie (14400, 28800)
// takes the higher, so the host side of a modem is never slower than the rate asked for.
speed_t NearestSpeed(uint32_t bits_per_second);
// The rate of a termios speed; 0 for B0 or a speed this table does not know.
uint32_t RateOfSpeed(speed_t speed);
// Whether `bits_per_second` is the rate of a termios speed.
bool IsStandardRate(uint32_t bits_per_second);

// Whether `driver_rate`, the rate a terminal's driver set when asked for `asked` exactly
// (0: it refused), is the one to run at rather than the standard speed nearest to `asked`:
// it is nearer to `asked` than that speed is. So a rate a driver rounds to what its clock
// gives (14400 to 14397) stays, and one it replaces by its default stays only where it is
// nearer than the nearest standard speed.
bool DriversRateServes(uint32_t asked, uint32_t driver_rate);

}  // namespace quorvel::host
