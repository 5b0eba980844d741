// Builds the line of every serial port from the machine settings: a local stand-in, or a
// host endpoint (tty, telnet caller, inherited socket, standard input and output). Callers
// of listen: bindings are waited for here, in port order, before the door starts.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/lines/line_settings.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/pc/pc.h"
#include "machine/pc/uart8250.h"
#include "machine/serial_line.h"

namespace quorvel::machine {

// The lines of the four ports (nothing where no UART is wired) and the UART state each
// starts in, as the board left the line. The lines must outlive the Pc they are attached to.
struct HostLines {
  std::array<std::unique_ptr<SerialLine>, kSerialPortCount> lines;
  std::array<UartSetup, kSerialPortCount> setups{};
  // A port is bound to standard input and output: the local console must not use them.
  bool stdio_bound = false;

  // Puts a UART at each port that has a line.
  void AttachTo(Pc& pc) const;
};

// A binding that could not be opened: one line naming the setting and the reason.
struct HostLinesError {
  std::string message;
};

// Installs the hang-up signals (SIGHUP, SIGTERM, and SIGPIPE ignored) when a port is bound
// to a host endpoint, then opens every endpoint of `settings`; `notice` gets the line that
// says a listen: binding waits for its caller. On failure the lines opened before are
// closed again.
std::variant<HostLines, HostLinesError> OpenHostLines(const LineSettings& settings,
                                                      PollWaiter& waiter,
                                                      const MonotonicClock& clock,
                                                      const std::function<void(std::string_view)>& notice);

}  // namespace quorvel::machine
