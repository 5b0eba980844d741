// The door's event record both ways: any record the runner may read from the door's pipe,
// and any run of the door's observer calls told through the record on a real pipe.
//
// The runner's reading (app/node/door_outcome.h) is the one an independent reading of the
// record gives, by the outcome table kHangUpCauses (whatever causes it holds): the record's
// lines split at LF, a last one without it counting, each an event only when it is the
// event's name exactly (a CR or a blank after it makes it another line, which is passed
// over); no exit told gives no outcome, the last exit told (keep-line, hang-up or the fatal
// report) decides whether the line was kept or the run ended in its report, and a door
// that hung up did so for the first cause of the table it told anywhere in the record, or
// for none. A call whose hand-off line was carried out ends with the
// status of the outcome when the door hung up after the caller's key logged off, lost the
// carrier or failed to start, and with the target's end otherwise (0 for a target that
// exited with 0, else 1).
//
// The door's side (app/door_event_record.h) tells, each in one whole line and in the order
// of the calls: a port with no line (the open's "no such port" result), a lost carrier,
// the idle limit, a start-up route that goes on to the dispatch, an error route taken in
// the dispatch before CORREO.BAT was opened (the key's item could not be read), a hand-off
// written, each exit (keep-line for the exit that keeps the line, hang-up for any other),
// and the fatal report (an error with no route armed, an internal failure), and nothing for
// the rest (the phases, the port's other results, other routes, an error with a route).
// What the runner reads from the pipe is that record.
//
// Input layout: a flags byte (bit 0: the door's side; bit 1: the record's last line without
// its line end), a byte of the target's end (bit 7: a signal, else an exit; the rest its
// number), then tokens. The runner's: a token byte whose low two bits say how its line is
// written (whole, with a CR after it, cut short by the rest of the token byte, or the
// token byte's rest of raw bytes, LF bytes included, as they follow) and, for the first
// three, a byte choosing the event (a cause of the table or an exit). The door's: a byte
// whose low four bits choose the call and whose rest (and for a route the byte after it)
// its arguments.
#include <sys/wait.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/door_event_record.h"
#include "app/door_events.h"
#include "app/node/door_outcome.h"
#include "app/node/node_status.h"
#include "door/door.h"
#include "fuzz/fuzz_check.h"
#include "runtime/error.h"
#include "serial/com_state.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using app::node::DoorOutcome;
using app::node::kHangUpCauses;
using app::node::NodeStatus;

constexpr uint8_t kDoorSideFlag = 1 << 0;
constexpr uint8_t kCutLastLineFlag = 1 << 1;
constexpr uint8_t kSignalFlag = 1 << 7;
constexpr uint8_t kEndNumberMask = 0x7F;
constexpr int kWriteBits = 2;
constexpr uint8_t kWriteMask = 0x03;
constexpr int kCallBits = 4;
constexpr uint8_t kCallMask = 0x0F;
constexpr size_t kMostCalls = 512;  // what a pipe holds many times over
constexpr int kPhases = static_cast<int>(door::RunPhase::HangUpExit) + 1;
constexpr int kSteps = static_cast<int>(door::Step::HangUpExit) + 1;

// The three ways a run ends that the record tells.
bool IsExit(std::string_view line) {
  return line == app::door_events::kKeptLine || line == app::door_events::kHungUp ||
         line == app::door_events::kFatalReport;
}

// The lines a door tells that the reading knows: the table's causes, then the exits.
std::vector<std::string_view> KnownEvents() {
  std::vector<std::string_view> events;
  for (const auto& cause : kHangUpCauses) events.push_back(cause.event);
  events.push_back(app::door_events::kKeptLine);
  events.push_back(app::door_events::kHungUp);
  events.push_back(app::door_events::kFatalReport);
  return events;
}

// The outcome of `record` by an independent reading.
DoorOutcome Reading(std::string_view record) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < record.size()) {
    const size_t end = std::min(record.find('\n', start), record.size());
    lines.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  std::optional<std::string_view> last_exit;
  for (const std::string_view line : lines) {
    if (IsExit(line)) last_exit = line;
  }
  if (!last_exit) return DoorOutcome::Untold;
  if (*last_exit == app::door_events::kKeptLine) return DoorOutcome::KeptLine;
  if (*last_exit == app::door_events::kFatalReport) return DoorOutcome::FatalReport;
  for (const auto& cause : kHangUpCauses) {
    for (const std::string_view line : lines) {
      if (line == cause.event) return cause.outcome;
    }
  }
  return DoorOutcome::HungUp;
}

// The status of a carried-out call by the manual's table of statuses.
NodeStatus StatusOf(DoorOutcome outcome, int target_end) {
  switch (outcome) {
    case DoorOutcome::LoggedOff: return NodeStatus::LoggedOff;
    case DoorOutcome::CarrierLost: return NodeStatus::CarrierLost;
    case DoorOutcome::StartUpFailure: return NodeStatus::StartUpFailed;
    default: break;
  }
  return WIFEXITED(target_end) && WEXITSTATUS(target_end) == 0 ? NodeStatus::TargetEnded : NodeStatus::TargetFailed;
}

// A record as the runner may find it: lines of the known events written whole, with a CR
// after them or cut short, and lines of any bytes.
std::string RecordOf(std::string_view tokens, bool cut_last_line) {
  const std::vector<std::string_view> known = KnownEvents();
  std::string record;
  while (!tokens.empty()) {
    const auto token = static_cast<uint8_t>(tokens[0]);
    tokens.remove_prefix(1);
    const size_t rest = token >> kWriteBits;
    const int how = token & kWriteMask;
    if (how == 3) {
      const std::string_view raw = tokens.substr(0, rest);
      tokens.remove_prefix(raw.size());
      record.append(raw).push_back('\n');
      continue;
    }
    if (tokens.empty()) break;
    const std::string_view event = known[static_cast<uint8_t>(tokens[0]) % known.size()];
    tokens.remove_prefix(1);
    if (how == 0) record.append(event);
    if (how == 1) record.append(event).push_back('\r');
    if (how == 2) record.append(event.substr(0, rest % event.size()));
    record.push_back('\n');
  }
  if (cut_last_line && !record.empty()) record.pop_back();
  return record;
}

void CheckReading(const std::string& record, int target_end) {
  const DoorOutcome outcome = app::node::OutcomeOfEvents(record);
  Check(outcome == Reading(record));
  Check(app::node::StatusOfCarriedOutCall(outcome, target_end) == StatusOf(outcome, target_end));
}

// Makes the calls `tokens` choose on a record writing to a real pipe; gives what the door
// must have told for them, line by line.
std::string TellThroughTheRecord(std::string_view tokens, std::string& told) {
  app::node::DoorEventPipe pipe;
  Check(pipe.Valid());
  app::DoorEventRecord record(pipe.DoorEnd());
  std::string expected;
  const auto tell = [&expected](std::string_view event) { expected.append(event).push_back('\n'); };
  std::optional<door::RunPhase> phase;
  bool hand_off_opened = false;
  for (size_t calls = 0; !tokens.empty() && calls < kMostCalls; ++calls) {
    const auto token = static_cast<uint8_t>(tokens[0]);
    tokens.remove_prefix(1);
    const int argument = token >> kCallBits;
    switch (token & kCallMask) {
      case 0:
        phase = static_cast<door::RunPhase>(argument % kPhases);
        if (phase == door::RunPhase::Dispatch) hand_off_opened = false;
        record.PhaseEntered(*phase);
        break;
      case 1: {
        const auto route = static_cast<door::Step>(argument % kSteps);
        const auto destination = static_cast<door::Step>(tokens.empty() ? 0 : static_cast<uint8_t>(tokens[0]) % kSteps);
        if (!tokens.empty()) tokens.remove_prefix(1);
        record.RouteTaken(route, destination);
        if (route == door::Step::StartupRoute && destination == door::Step::HandOffDispatch) {
          tell(app::door_events::kStartUpFailure);
        } else if (route == door::Step::MenuRoute && phase == door::RunPhase::Dispatch && !hand_off_opened) {
          tell(app::door_events::kNoItem);
        }
        break;
      }
      case 2:
        record.CarrierLost();
        tell(app::door_events::kCarrierLost);
        break;
      case 3:
        record.IdleLimitReached();
        tell(app::door_events::kIdleLimit);
        break;
      case 4:
        record.HandOffOpened();
        hand_off_opened = true;
        break;
      case 5:
        record.HandOffWritten(std::string(static_cast<size_t>(argument), 'x'));
        tell(app::door_events::kHandOffWritten);
        break;
      case 6: {
        const auto exit = static_cast<door::Step>(argument % kSteps);
        record.ExitTaken(exit, static_cast<int16_t>(argument & 1));
        tell(exit == door::Step::KeepLineExit ? app::door_events::kKeptLine : app::door_events::kHungUp);
        break;
      }
      case 7: {
        const auto result = static_cast<int16_t>(argument % 4);
        record.PortOpened(static_cast<int16_t>(argument % 5), argument * 300, result);
        if (result == serial::kComNoSuchPort) tell(app::door_events::kNoLine);
        break;
      }
      case 8: {
        // An error with a route armed goes there; one without ends in the fatal report.
        const std::optional<rt::StepId> route =
            (argument & 1) != 0 ? std::optional<rt::StepId>((argument >> 1) % kSteps)
                                : std::nullopt;
        record.ErrorTaken(rt::RuntimeError(static_cast<int16_t>(argument), rt::MainSite(0)), route);
        if (!route) tell(app::door_events::kFatalReport);
        break;
      }
      case 9:
        record.InternalFailureTaken(rt::InternalFailure(rt::InternalFailureKind::RunTimeInitialization));
        tell(app::door_events::kFatalReport);
        break;
      default:
        break;
    }
  }
  told = pipe.Take();
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t end = data[1];
  const int number = end & kEndNumberMask;
  // waitpid's status: the signal's number, or the exit status in the second byte.
  const int target_end = (end & kSignalFlag) != 0 ? (number == 0 ? SIGKILL : number) : number << 8;
  const std::string_view tokens(reinterpret_cast<const char*>(data) + 2, size - 2);
  if ((flags & kDoorSideFlag) != 0) {
    std::string told;
    const std::string expected = TellThroughTheRecord(tokens, told);
    Check(told == expected);
    CheckReading(told, target_end);
  } else {
    CheckReading(RecordOf(tokens, (flags & kCutLastLineFlag) != 0), target_end);
  }
  return 0;
}
