// A terminal's rate in bits per second, any rate the device takes and not only the speeds
// <termios.h> names (19200, 38400 ...): Linux's termios2, with BOTHER ("other") as the speed
// and the rate itself beside it. Its header clashes with the C library's <termios.h>, so it
// stays behind this plain interface, in one source file that includes nothing else of the
// terminal's; the terminal facility (host/terminal.h) and the registry of saved settings
// (host/saved_terminal_settings.h) use it, and nothing else changes a rate through it.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::host {

// The rates a terminal runs at, in bits per second, as its driver has them.
struct TerminalRates {
  uint32_t input = 0;
  uint32_t output = 0;
};

// The rates the terminal at `fd` runs at; nothing when its settings cannot be read.
std::optional<TerminalRates> ReadTerminalRates(int fd);

// Sets the terminal at `fd` to `bits_per_second` exactly, output and input alike, its other
// settings as they are, and gives the output rate its driver then reads back (a UART's
// driver rounds to what its clock gives; a pseudo-terminal keeps any rate). 0 when the
// terminal refuses (the terminal as it was).
uint32_t SetTerminalRate(int fd, uint32_t bits_per_second);

// Whether control modes `cflag` (as tcgetattr(3) reads them) name a rate outside the
// standard speeds, for output or input: a rate that tcsetattr(3) cannot set, since the C
// library's settings carry no rate beside the speed.
bool NamesOtherRate(uint32_t cflag);

// After tcsetattr(3) has given the terminal at `fd` the settings found on it, whose control
// modes `found_cflag` name a rate outside the standard speeds (NamesOtherRate), gives it the
// rates `found` it ran at then, its other settings as they are. Nothing for modes that name
// none. Only ioctl(2): safe in a signal handler. Fails (the terminal as it was) silently:
// nothing more can be done on the way out.
void GiveBackOtherRates(int fd, uint32_t found_cflag, const TerminalRates& found);

}  // namespace quorvel::host
