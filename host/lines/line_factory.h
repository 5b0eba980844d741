// Builds the line of every serial port from the machine settings: a local stand-in, or a
// host endpoint (tty, telnet caller, connection to the board, inherited socket, standard
// input and output), each under the carrier rule of the hang-up signals (which the program
// installs itself, before it builds anything), and one bound with ",utf8" under the rule of
// a caller on a UTF-8 terminal.
//
// A listen: binding holds the door's start only when it is the port the door will use (the
// port its command line names): that caller is waited for here, once every other line is
// open. Every other listen: binding listens and takes a caller whenever one comes, so a
// caller on the door's line never waits for one on a line the door does not use.
//
// Only the door's port decides the run: a binding of another port that cannot be opened
// (a modem unplugged from a port the call does not use) leaves that port without a UART,
// with a warning, and the call goes on.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/lines/line_settings.h"
#include "host/lines/socket_line.h"
#include "host/lines/utf8_caller_line.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/pc/pc.h"
#include "machine/pc/uart8250.h"
#include "machine/serial_line.h"

namespace quorvel::host::lines {

class TtyLine;

// The lines of the four ports (nothing where no UART is wired) and the UART state each
// starts in, as the board left the line. The lines must outlive the Pc they are attached to.
struct HostLines {
  std::array<std::unique_ptr<machine::SerialLine>, machine::pc::kSerialPortCount> lines;
  std::array<machine::pc::UartSetup, machine::pc::kSerialPortCount> setups{};
  // A port is bound to standard input and output: the local console must not use them.
  bool stdio_bound = false;
  // One line for each port other than the door's that has no UART although its setting
  // asks for one (a setting that could not be read, a binding that could not be opened),
  // in the order of the ports.
  std::vector<std::string> warnings;
  // The line of each port that may carry a telnet session, as that session's report; it
  // is lines[i] or a line lines[i] wraps, so it lives as long as lines[i].
  std::array<const TelnetSessionReport*, machine::pc::kSerialPortCount> telnet_reports{};
  // The line of each port bound with ",utf8", for its count of dropped characters; it is
  // lines[i] or a line lines[i] wraps.
  std::array<const Utf8CallerLine*, machine::pc::kSerialPortCount> utf8_lines{};
  // The line of each port bound to tty:, for its rate watch; it is lines[i] or a line
  // lines[i] wraps.
  std::array<TtyLine*, machine::pc::kSerialPortCount> tty_lines{};

  // Puts a UART at each port that has a line.
  void AttachTo(machine::pc::Pc& pc) const;
  // The telnet anomalies of the session on the line at `port` (1 to 4) as they stand if it
  // closes now; nothing for a port outside 1 to 4 or whose line carries no telnet session.
  std::optional<TelnetAnomalies> TelnetAnomaliesAt(int port) const;
  // The characters from the caller dropped so far on the ",utf8" line at `port` (1 to 4)
  // for want of a CP437 form; nothing for another port.
  std::optional<uint64_t> DroppedCharactersAt(int port) const;
  // From now on `watch` hears, with the port (1 to 4), of each rate the door sets that a
  // tty: line does not run at, and the rate it runs at instead (TtyLine::WatchRate).
  void WatchRates(const std::function<void(int port, uint32_t asked, uint32_t runs)>& watch);
};

// A binding that could not be opened: one line naming the setting and the reason.
struct HostLinesError {
  std::string message;
};

// Opens every endpoint of `settings`. `door_port` is the port number (1 to 4) the door will
// use, 0 when it names none. `notice` gets the lines that say where a listen: binding
// listens. Fails only for the door's port; the lines opened before are then closed again.
std::variant<HostLines, HostLinesError> OpenHostLines(const LineSettings& settings, int door_port,
                                                      PollWaiter& waiter,
                                                      const machine::MonotonicClock& clock,
                                                      const std::function<void(std::string_view)>& notice);

}  // namespace quorvel::host::lines
