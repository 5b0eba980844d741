#include "host/lines/line_factory.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "host/lines/board_connection.h"
#include "host/lines/caller_wait.h"
#include "host/lines/handed_over_socket.h"
#include "host/lines/hang_up_carrier.h"
#include "host/lines/listening_line.h"
#include "host/lines/socket_line.h"
#include "host/lines/stdio_line.h"
#include "host/lines/tty_line.h"
#include "machine/local_line.h"

namespace quorvel::host::lines {
namespace {

// A socket whose telnet session the board owns: commands dropped, nothing negotiated.
std::optional<TelnetRole> BoardsSession(const HostEndpoint& endpoint) {
  // An empty role is how SocketLine learns that the line is raw: it then builds no codec and bytes
  // pass unchanged.
  return endpoint.telnet ? std::optional(TelnetRole::Passive) : std::nullopt;
}

// A caller we accept ourselves: we negotiate.
std::optional<TelnetRole> OurSession(const HostEndpoint& endpoint) {
  return endpoint.telnet ? std::optional(TelnetRole::Negotiating) : std::nullopt;
}

// One port's line as opened; a listen: binding of the door's port holds its listening
// socket until every line is open, and then waits there for its caller.
struct Opened {
  std::unique_ptr<machine::SerialLine> line;
  machine::pc::UartSetup setup;
  int waiting_listener = -1;
  const TelnetSessionReport* telnet_report = nullptr;  // `line`'s, when it may speak telnet
  TtyLine* tty = nullptr;                              // `line`, when it is a tty: line
};

// A line that may carry a telnet session, opened, with its report.
template <typename Line>
Opened WithTelnetReport(std::unique_ptr<Line> line) {
  // The report pointer is taken before the move, which leaves `line` null. It stays right
  // afterwards because moving a unique_ptr does not move the object it owns.
  Opened opened;
  opened.telnet_report = line.get();
  opened.line = std::move(line);
  return opened;
}

std::variant<Opened, std::string> OpenEndpoint(const HostEndpoint& endpoint, bool door_port,
                                               PollWaiter& waiter, const machine::MonotonicClock& clock,
                                               const std::function<void(std::string_view)>& notice) {
  switch (endpoint.kind) {
    case HostEndpointKind::Tty: {
      auto opened = TtyLine::Open(endpoint.path, waiter, clock);
      if (auto* reason = std::get_if<std::string>(&opened)) return *reason;
      auto& line = std::get<std::unique_ptr<TtyLine>>(opened);
      Opened tty{nullptr, line->BoardSetup()};
      tty.tty = line.get();
      tty.line = std::move(line);
      return tty;
    }
    case HostEndpointKind::Listen: {
      auto listening = ListenForCallers(endpoint.host, endpoint.port);
      if (auto* error = std::get_if<CallerWaitError>(&listening)) return error->reason;
      const int listener = std::get<int>(listening);
      if (door_port) return Opened{nullptr, {}, listener};
      notice("listening for a caller on " + BoundAddress(listener) +
             " (the door does not wait for one)");
      return WithTelnetReport(std::make_unique<ListeningLine>(waiter, clock, listener, OurSession(endpoint)));
    }
    case HostEndpointKind::Connect: {
      auto connected = ConnectToBoard(endpoint.host, endpoint.port, clock);
      if (auto* reason = std::get_if<std::string>(&connected)) return *reason;
      return WithTelnetReport(
          std::make_unique<SocketLine>(waiter, clock, std::get<int>(connected), BoardsSession(endpoint)));
    }
    case HostEndpointKind::Inherited: {
      if (auto reason = NotAConnection(endpoint.fd)) return *reason;
      return WithTelnetReport(std::make_unique<SocketLine>(waiter, clock, endpoint.fd, BoardsSession(endpoint)));
    }
    case HostEndpointKind::Stdio:
      return Opened{std::make_unique<StdioLine>(waiter, clock), {}};
  }
  return std::string("unknown binding");
}

// `line` under the rules every line gets from its setting: a caller on a UTF-8 terminal
// (noted in `host`), then the carrier of the hang-up signals.
std::unique_ptr<machine::SerialLine> UnderLineRules(std::unique_ptr<machine::SerialLine> line,
                                                    const std::optional<HostEndpoint>& endpoint, std::size_t index,
                                                    HostLines& host) {
  // A local line has no endpoint and so gets the carrier rule alone.
  if (endpoint && endpoint->utf8) {
    auto utf8 = std::make_unique<Utf8CallerLine>(std::move(line));
    // The pointer is noted before the wrapper is itself wrapped, since DroppedCharactersAt could
    // not reach it through the SerialLine interface. A telnet report noted earlier likewise keeps
    // pointing at the inner line.
    host.utf8_lines[index] = utf8.get();
    line = std::move(utf8);
  }
  return std::make_unique<HangUpCarrier>(std::move(line));
}

// The warning for a port other than the door's left without a UART for `reason`.
std::string NoUartWarning(int port, const std::string& reason) {
  return reason + "; COM" + std::to_string(port) + " has no UART in this run (only the door's port decides it)";
}

}  // namespace

void HostLines::AttachTo(machine::pc::Pc& pc) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Ports count from 1 and the arrays from 0: lines[0] goes to port 1. An empty entry attaches
    // nothing.
    if (lines[i]) pc.AttachUart(static_cast<int>(i) + 1, *lines[i], setups[i]);
  }
}

std::optional<uint64_t> HostLines::DroppedCharactersAt(int port) const {
  // Tested before the subtraction, because port 0 would give -1 and, cast to size_t, an index far
  // past the array.
  if (port < 1 || port > machine::pc::kSerialPortCount) return std::nullopt;
  const Utf8CallerLine* line = utf8_lines[static_cast<std::size_t>(port - 1)];
  if (line == nullptr) return std::nullopt;
  return line->DroppedCharacters();
}

void HostLines::WatchRates(const std::function<void(int port, uint32_t asked, uint32_t runs)>& watch) {
  for (std::size_t i = 0; i < tty_lines.size(); ++i) {
    if (tty_lines[i] == nullptr) continue;
    const int port = static_cast<int>(i) + 1;
    tty_lines[i]->WatchRate([watch, port](uint32_t asked, uint32_t runs) { watch(port, asked, runs); });
  }
}

std::optional<TelnetAnomalies> HostLines::TelnetAnomaliesAt(int port) const {
  if (port < 1 || port > machine::pc::kSerialPortCount) return std::nullopt;
  const TelnetSessionReport* report = telnet_reports[static_cast<std::size_t>(port - 1)];
  // Nothing can come from two places here: no report was noted for the port, or the report itself
  // has no telnet session to tell of.
  return report != nullptr ? report->TelnetAnomaliesAtClose() : std::nullopt;
}

std::variant<HostLines, HostLinesError> OpenHostLines(const LineSettings& settings, int door_port,
                                                      PollWaiter& waiter,
                                                      const machine::MonotonicClock& clock,
                                                      const std::function<void(std::string_view)>& notice) {
  HostLines host;
  std::size_t waiting_index = 0;  // the port of the waiting listener, from 0
  int waiting_listener = -1;
  const auto fail = [&waiting_listener](std::string message) {
    if (waiting_listener >= 0) close(waiting_listener);
    return HostLinesError{std::move(message)};
  };
  for (std::size_t i = 0; i < host.lines.size(); ++i) {
    const int port = static_cast<int>(i) + 1;
    std::unique_ptr<machine::SerialLine> line;
    if (settings.refused[i]) host.warnings.push_back(NoUartWarning(port, *settings.refused[i]));
    if (settings.ports[i] == LineBinding::Local) {
      line = std::make_unique<machine::LocalLine>();
    } else if (settings.ports[i] == LineBinding::Host && settings.endpoints[i]) {
      auto opened = OpenEndpoint(*settings.endpoints[i], door_port == port, waiter, clock, notice);
      if (auto* reason = std::get_if<std::string>(&opened)) {
        const std::string message = LineSettingName(port) + ": " + *reason;
        if (door_port == port) return fail(message);
        host.warnings.push_back(NoUartWarning(port, message));
        continue;
      }
      Opened& got = std::get<Opened>(opened);
      line = std::move(got.line);
      host.setups[i] = got.setup;
      host.telnet_reports[i] = got.telnet_report;
      host.tty_lines[i] = got.tty;
      if (got.waiting_listener >= 0) {
        waiting_index = i;
        waiting_listener = got.waiting_listener;
      }
      if (settings.endpoints[i]->kind == HostEndpointKind::Stdio) host.stdio_bound = true;
    }
    if (line) host.lines[i] = UnderLineRules(std::move(line), settings.endpoints[i], i, host);
  }
  // Every other line is open (and every other listen: binding listening): now the door's
  // own caller.
  if (waiting_listener >= 0) {
    auto caller = WaitForCaller(waiting_listener, notice);
    if (auto* error = std::get_if<CallerWaitError>(&caller)) {
      return HostLinesError{LineSettingName(static_cast<int>(waiting_index) + 1) + ": " + error->reason};
    }
    const HostEndpoint& endpoint = *settings.endpoints[waiting_index];
    auto line = std::make_unique<SocketLine>(waiter, clock, std::get<int>(caller), OurSession(endpoint));
    host.telnet_reports[waiting_index] = line.get();
    host.lines[waiting_index] = UnderLineRules(std::move(line), endpoint, waiting_index, host);
  }
  return host;
}

}  // namespace quorvel::host::lines
