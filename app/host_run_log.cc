// The run log's file on the host.
#include "app/host_run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/log_file.h"
#include "machine/pc/uart8250.h"

namespace quorvel::app {
namespace {

constexpr const char* kLogSetting = "QUORVEL_LOG";
constexpr int kLogMode = 0644;

std::string WallClockNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64];
  // strftime gives 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so it must not be returned.
  if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
    return "unknown";
  }
  return text;
}

}  // namespace

std::unique_ptr<HostRunLog> HostRunLog::Start(const host::lines::SettingLookup& settings,
                                              const machine::MonotonicClock& clock, int argc,
                                              const char* const* argv, const std::string& board,
                                              const LineSink& complaints) {
  const std::optional<std::string> path = settings(kLogSetting);
  if (!path || path->empty()) return nullptr;
  auto opened = host::OpenLogFile(*path, kLogMode);
  if (const auto* failure = std::get_if<host::LogOpenFailure>(&opened)) {
    complaints("run log " + *path + ": cannot open: " + failure->reason);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it; the pointer is owned from
  // here on.
  std::unique_ptr<HostRunLog> log(
      new HostRunLog(std::get<host::HostDescriptor>(std::move(opened)), *path, clock, complaints));
  RunFacts facts{WallClockNow(), board, {}, {}};
  // Starts at 1 to leave out the program's name. A null argument becomes an empty one, since a
  // std::string must not be built from a null pointer.
  for (int i = 1; i < argc; ++i) facts.args.emplace_back(argv[i] == nullptr ? "" : argv[i]);
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const std::string name = host::lines::LineSettingName(port);
    const std::optional<std::string> value = settings(name);
    // An unset and an empty setting read the same: port 1 gives "COM1=none" for both, and
    // "COM1=stdio" when its setting is "stdio".
    facts.bindings.push_back("COM" + std::to_string(port) + "=" + (value && !value->empty() ? *value : "none"));
  }
  log->log_.Begin(facts);
  return log;
}

// log_ is the last member declared, so the file, path, sink and failed_ that WriteLine uses exist
// before it and are destroyed after it. Its callback holds `this`, so the object must stay where
// it was built.
HostRunLog::HostRunLog(host::HostDescriptor file, std::string path, const machine::MonotonicClock& clock,
                       LineSink complaints)
    : file_(std::move(file)),
      path_(std::move(path)),
      complaints_(std::move(complaints)),
      log_([this](std::string_view line) { WriteLine(line); }, clock, static_cast<long>(getpid())) {}

HostRunLog::~HostRunLog() = default;

DtrProbe UartDtr(machine::pc::Pc& pc) {
  // The register is read at each call, not when the probe is made; a port without a UART gives
  // nothing, which differs from DTR being low.
  return [&pc](int port) -> std::optional<bool> {
    const machine::pc::Uart8250* uart = pc.UartAt(port);
    if (uart == nullptr) return std::nullopt;
    return (uart->Registers().mcr & machine::pc::mcr::kDataTerminalReady) != 0;
  };
}

rt::Control::Hook HostRunLog::EndOfRun(machine::pc::Pc& pc, const host::lines::HostLines& lines) {
  const TelnetProbe telnet = [&lines](int port) { return lines.TelnetAnomaliesAt(port); };
  const DroppedCharactersProbe dropped = [&lines](int port) { return lines.DroppedCharactersAt(port); };
  // Every way out of the door ends with status 0.
  return [this, &pc, telnet, dropped] { log_.Finish(UartDtr(pc), telnet, 0, dropped); };
}

void HostRunLog::WatchLineRates(host::lines::HostLines& lines) {
  // The callback keeps `this`: `lines` must report no rate once this log is destroyed.
  lines.WatchRates([this](int port, uint32_t asked, uint32_t runs) { log_.LineRateNotRun(port, asked, runs); });
}

// The line and its line end in one write(2) (AppendWholeLine). Not WriteAll on purpose:
// going on after a short write would append the rest of the line after another door's
// line, so a short write is a failure of the log.
void HostRunLog::WriteLine(std::string_view line) {
  // After the first failure later lines are dropped silently, so the sink gets a single complaint.
  if (failed_) return;
  std::string bytes(line);
  bytes += '\n';
  if (host::AppendWholeLine(file_.Get(), bytes)) return;
  // Saved first, because building the message or calling the sink could change errno.
  const int error = errno;
  failed_ = true;
  complaints_("run log " + path_ + ": cannot write: " + std::strerror(error));
}

}  // namespace quorvel::app
