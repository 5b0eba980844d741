// The quorvel-gate program: a hand-off target that carries the caller on to another
// board's telnet port. It connects (telling the caller the busy line when the board does
// not answer), bridges the two until either ends, and says in its exit status how the call
// ended; the reason goes to standard error, the runner's log.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/gate/bridge.h"
#include "app/gate/caller_line.h"
#include "app/gate/gate_options.h"
#include "app/gate/gate_signals.h"
#include "app/gate/gate_status.h"
#include "app/gate/gate_usage.h"
#include "host/host_clock.h"
#include "host/lines/board_connection.h"
#include "host/same_file.h"
#include "host/write_all.h"

namespace {

using namespace quorvel;
using namespace quorvel::app::gate;

constexpr const char* kLineEnd = "\r\n";
// How long a line for the caller (the banner, the busy line) may wait for room.
constexpr machine::Nanos kCallerLineLimit = std::chrono::seconds(1);

// Whether standard error is the caller's line itself (a board that gave the target one
// terminal or socket for all three): the reasons then go nowhere, never to the caller.
bool ErrorsReachTheCaller() {
  return host::SameFile(STDERR_FILENO, STDOUT_FILENO) || host::SameFile(STDERR_FILENO, STDIN_FILENO);
}

void Report(const std::string& text) {
  if (ErrorsReachTheCaller()) return;
  host::WriteAll(STDERR_FILENO, "quorvel-gate: " + text + "\n");
}

GateStatus StatusOf(host::lines::ConnectFailure::Kind kind) {
  switch (kind) {
    case host::lines::ConnectFailure::Kind::NotFound: return GateStatus::NotFound;
    case host::lines::ConnectFailure::Kind::NoAnswer: return GateStatus::NoAnswer;
    case host::lines::ConnectFailure::Kind::Ended: return GateStatus::CallerHungUp;
    case host::lines::ConnectFailure::Kind::Refused: break;
  }
  return GateStatus::Refused;
}

GateStatus RunGate(const GateOptions& options) {
  const host::HostClock clock;
  auto opened = CallerLine::Open(STDIN_FILENO, STDOUT_FILENO);
  if (const auto* reason = std::get_if<std::string>(&opened)) {
    Report(*reason);
    return GateStatus::CallerLineUnusable;
  }
  CallerLine& caller = std::get<CallerLine>(opened);
  const std::string where = host::lines::HostAndPort(options.remote.host, options.remote.port);
  if (options.banner) SendToCaller(caller, *options.banner + kLineEnd, kCallerLineLimit, clock);
  auto connected = host::lines::ConnectToHost(options.remote.host, options.remote.port, clock,
                                              options.connect_timeout, caller.input());
  if (const auto* failure = std::get_if<host::lines::ConnectFailure>(&connected)) {
    const GateStatus status = StatusOf(failure->kind);
    if (status == GateStatus::CallerHungUp) {
      Report("the caller hung up while " + where + " was called");
    } else {
      Report(failure->reason);
      SendToCaller(caller, options.busy_text + kLineEnd, kCallerLineLimit, clock);
    }
    return status;
  }
  const BridgeSettings settings{options.remote.telnet, options.terminal_type, options.idle_limit, options.utf8};
  const BridgeEnd end = RunBridge(caller, std::get<int>(connected), settings, clock);
  caller.GiveBack();
  std::string reason = end.reason + " (" + where + ")";
  if (end.dropped_characters != 0) {
    reason += "; " + std::to_string(end.dropped_characters) +
              (end.dropped_characters == 1 ? " character" : " characters") +
              " from the caller without a CP437 form dropped";
  }
  Report(reason);
  return end.status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto read = ReadGateOptions(args);
  if (const auto* query = std::get_if<SelfQuery>(&read)) {
    const std::string text = *query == SelfQuery::Help ? GateHelpText() : GateVersionText();
    const bool written = host::WriteAll(STDOUT_FILENO, text).Complete(text.size());
    return written ? ExitCode(GateStatus::RemoteEnded) : ExitCode(GateStatus::BadCommandLine);
  }
  if (const auto* error = std::get_if<UsageError>(&read)) {
    // One line, for the runner's log: never the usage text, never on the caller's line.
    Report(error->message + " (see quorvel-gate --help)");
    return ExitCode(GateStatus::BadCommandLine);
  }
  // Every signal disposition, before the caller's line is taken.
  EstablishGateSignals();
  return ExitCode(RunGate(std::get<GateOptions>(read)));
}
