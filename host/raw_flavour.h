// The meanings of "raw" the programs put a terminal in, each named after what it is for.
// Every raw mode the programs set is one of these, applied by the terminal facility
// (host/terminal.h) to the settings found on the terminal; what a flavour does not name
// (speed, framing, the other control characters) stays as found.
#pragma once

#include <termios.h>

#include <cstdint>

namespace quorvel::host {

enum class RawFlavour : uint8_t {
  // A console's keyboard and screen: keys as typed, without echo or line editing; Ctrl-C,
  // Ctrl-Z, Ctrl-S and the like are bytes, not signals or flow control; Enter comes as CR.
  // Output processing stays as found, so the screen's line ends are the terminal's own.
  Keys,
  // A caller's stream (the stdio line, the gateway's caller): every byte as it is, both
  // ways: no echo, no line editing, no signals, no flow control, no translation in or out.
  Bytes,
  // A serial device or pseudo-terminal as a line (tty:): Bytes, with the receiver on
  // (CREAD), the device's carrier left to the program (CLOCAL: no blocking, no hang-up of
  // the descriptor when it drops) and no DTR drop at the last close (no HUPCL).
  ModemLine,
};

// `modes` in the raw form of `flavour`. Reads one byte at a time as it comes (VMIN 1,
// VTIME 0).
termios RawForm(termios modes, RawFlavour flavour);

}  // namespace quorvel::host
