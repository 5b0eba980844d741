#include "host/lines/line_factory.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "host/lines/caller_wait.h"
#include "host/lines/hang_up_signals.h"
#include "host/lines/socket_line.h"
#include "host/lines/stdio_line.h"
#include "host/lines/tty_line.h"
#include "machine/local_line.h"

namespace quorvel::machine {
namespace {

// The local stand-in, whose carrier also goes with the hang-up signals.
class SignalledLocalLine final : public SerialLine {
 public:
  bool ReadyForByte() const override { return local_.ReadyForByte(); }
  void SendByte(uint8_t byte) override { local_.SendByte(byte); }
  void SetModemOutputs(ModemOutputs outputs) override { local_.SetModemOutputs(outputs); }
  std::optional<uint8_t> TakeByte() override { return local_.TakeByte(); }
  ModemInputs ReadModemInputs() const override {
    ModemInputs in = local_.ReadModemInputs();
    if (HangUpSignalled()) in.carrier_detect = false;
    return in;
  }

 private:
  LocalLine local_;
};

// Why descriptor `fd` cannot be a caller's connection, or nothing when it can.
std::optional<std::string> NotAConnection(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "descriptor " + std::to_string(fd) + " is not open";
  if (!S_ISSOCK(status.st_mode)) return "descriptor " + std::to_string(fd) + " is not a socket";
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    return "descriptor " + std::to_string(fd) + " is not a connected socket";
  }
  return std::nullopt;
}

struct Opened {
  std::unique_ptr<SerialLine> line;
  UartSetup setup;
};

std::variant<Opened, std::string> OpenEndpoint(const HostEndpoint& endpoint, PollWaiter& waiter,
                                               const MonotonicClock& clock,
                                               const std::function<void(std::string_view)>& notice) {
  switch (endpoint.kind) {
    case HostEndpointKind::Tty: {
      auto opened = TtyLine::Open(endpoint.path, waiter, clock);
      if (auto* reason = std::get_if<std::string>(&opened)) return *reason;
      auto& line = std::get<std::unique_ptr<TtyLine>>(opened);
      const UartSetup setup = line->BoardSetup();
      return Opened{std::move(line), setup};
    }
    case HostEndpointKind::Listen: {
      auto caller = WaitForCaller(endpoint.host, endpoint.port, notice);
      if (auto* error = std::get_if<CallerWaitError>(&caller)) return error->reason;
      const std::optional<TelnetRole> role =
          endpoint.telnet ? std::optional(TelnetRole::Negotiating) : std::nullopt;
      return Opened{std::make_unique<SocketLine>(waiter, clock, std::get<int>(caller), role), {}};
    }
    case HostEndpointKind::Inherited: {
      if (auto reason = NotAConnection(endpoint.fd)) return *reason;
      const std::optional<TelnetRole> role =
          endpoint.telnet ? std::optional(TelnetRole::Passive) : std::nullopt;
      return Opened{std::make_unique<SocketLine>(waiter, clock, endpoint.fd, role), {}};
    }
    case HostEndpointKind::Stdio:
      return Opened{std::make_unique<StdioLine>(waiter, clock), {}};
  }
  return std::string("unknown binding");
}

}  // namespace

void HostLines::AttachTo(Pc& pc) const {
  for (int i = 0; i < kSerialPortCount; ++i) {
    if (lines[i]) pc.AttachUart(i + 1, *lines[i], setups[i]);
  }
}

std::variant<HostLines, HostLinesError> OpenHostLines(const LineSettings& settings,
                                                      PollWaiter& waiter,
                                                      const MonotonicClock& clock,
                                                      const std::function<void(std::string_view)>& notice) {
  // A call on a host line ends through the door's carrier-loss path; a door with local
  // lines only has no call to end, and the signals keep their own actions.
  if (std::find(settings.ports.begin(), settings.ports.end(), LineBinding::Host) != settings.ports.end()) {
    InstallHangUpSignals();
  }
  HostLines host;
  for (int i = 0; i < kSerialPortCount; ++i) {
    if (settings.ports[i] == LineBinding::Local) {
      host.lines[i] = std::make_unique<SignalledLocalLine>();
    } else if (settings.ports[i] == LineBinding::Host && settings.endpoints[i]) {
      auto opened = OpenEndpoint(*settings.endpoints[i], waiter, clock, notice);
      if (auto* reason = std::get_if<std::string>(&opened)) {
        return HostLinesError{LineSettingName(i + 1) + ": " + *reason};
      }
      host.lines[i] = std::move(std::get<Opened>(opened).line);
      host.setups[i] = std::get<Opened>(opened).setup;
      if (settings.endpoints[i]->kind == HostEndpointKind::Stdio) host.stdio_bound = true;
    }
  }
  return host;
}

}  // namespace quorvel::machine
