// The quorvel-node program: one caller's run of a node on a Linux board. It prepares the
// node's directory, runs the door there on the caller's line, then carries out the
// hand-off line the door left by starting the named target from the sysop's hand-off
// directory on the same line. Never a shell; every outcome is an exit status (node_status.h).
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/door_events.h"
#include "app/node/after_call.h"
#include "app/node/board_targets.h"
#include "app/node/call_plan.h"
#include "app/node/call_supervisor.h"
#include "app/node/caller_line.h"
#include "app/node/child_messages.h"
#include "app/node/child_process.h"
#include "app/node/child_supervision.h"
#include "app/node/command_line_error.h"
#include "app/node/door_outcome.h"
#include "app/node/hand_off_call.h"
#include "app/node/hand_off_target.h"
#include "app/node/node_directory.h"
#include "app/node/node_log.h"
#include "app/node/node_options.h"
#include "app/node/node_pool.h"
#include "app/node/node_status.h"
#include "app/node/node_usage.h"
#include "app/node/runner_signals.h"
#include "host/lines/line_settings.h"
#include "host/lines/quoted_text.h"
#include "host/write_all.h"

extern char** environ;

namespace {

using namespace quorvel::app::node;

constexpr const char* kDoorName = "quorvel";

// The directory of the running program, from /proc/self/exe.
std::string OwnDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string own(path, static_cast<size_t>(length));
  const size_t slash = own.rfind('/');
  return slash == std::string::npos ? "." : own.substr(0, slash);
}

const std::string kEventsSetting(quorvel::app::door_events::kSetting);

// The runner's environment.
std::vector<std::string> Environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

// `environment` with `name` set to `value`, or removed when there is no value (nothing
// changes for an empty name).
std::vector<std::string> EnvironmentWith(std::vector<std::string> environment, const std::string& name,
                                         const std::optional<std::string>& value) {
  if (name.empty()) return environment;
  const std::string prefix = name + "=";
  std::erase_if(environment, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
  if (value) environment.push_back(prefix + *value);
  return environment;
}

std::string DoorPath(const NodeOptions& options) {
  return options.door.empty() ? OwnDirectory() + "/" + kDoorName : options.door;
}

std::string DescribeEnd(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "an unknown end";
}

// Runs `command` under its supervisor to its end, and to the end of all it started, under
// the runner's signals (passed on as `board_signals` says), passing `hang_up` on to it at
// once when one came before, and logging what it writes on its standard error into
// `messages` as it comes; its end, or the errno it could not be started for.
std::variant<ChildEnd, StartFailure> RunChild(ChildCommand command, const RunnerSignals& signals, const NodeLog& log,
                                              const std::string& what, std::optional<int> hang_up,
                                              BoardSignals board_signals, ChildMessages& messages) {
  command.error_output = messages.WriteEnd();
  auto started = CallSupervisor::Start(command);
  messages.Started(std::holds_alternative<CallSupervisor>(started) ? std::get<CallSupervisor>(started).Program() : 0);
  if (const auto* failure = std::get_if<StartFailure>(&started)) return *failure;
  WatchedInput watched{messages.ReadEnd(), [&messages, &log] { return messages.Take(log); }};
  const ChildEnd end = SuperviseChild(
      std::get<CallSupervisor>(started), signals, hang_up, board_signals,
      [&] {
        log.Write(what + " had not ended " + std::to_string(kEndAfterSignalSeconds) +
                  " s after the board's signal: killed");
      },
      watched);
  messages.Finish(log);
  return end;
}

// Whether the door answered the caller's hang-up itself: it hung up, leaving the after-call
// command, whose target runs after the call by design and is not told of it. A door that
// tells nothing (not this program's door) is taken as having kept the line: the caller's
// hang-up then reaches the target, which never runs on for a caller who has gone.
bool DoorAnsweredHangUp(DoorOutcome outcome) {
  switch (outcome) {
    case DoorOutcome::KeptLine:
    case DoorOutcome::Untold: return false;
    default: return true;
  }
}

// The one line the caller gets from the runner, on the caller's line, then the line ends.
void TellCaller(const CallerLine& line, const std::string& text) {
  if (text.empty()) return;
  const int fd = CallersDescriptor(line);
  MakeBlocking(fd);
  quorvel::host::WriteAll(fd, text + "\r\n");
}

NodeStatus RunNode(const NodeOptions& options) {
  const std::string nodes = options.nodes.empty() ? options.board + "/nodes" : options.nodes;
  const auto planned = PlanCall(options);
  // The caller's line before anything of the runner's own is opened, so a descriptor the
  // board should have passed (fd:N) is never taken for one of the runner's; and before the
  // node, so a board listening for the door's connection (connect:) gets one that ends at
  // once when no node can be had, instead of waiting for it.
  std::variant<CallerLine, std::string> opened = std::string();
  if (const auto* plan = std::get_if<CallPlan>(&planned)) opened = OpenCallerLine(plan->port, plan->binding);
  const CallerLine* line = std::get_if<CallerLine>(&opened);
  const std::vector<std::string>& named =
      std::holds_alternative<CallPlan>(planned) ? std::get<CallPlan>(planned).nodes_to_try : options.nodes_to_try;
  // A pool's lines name no node until one is taken. Standard error may be the caller's: its
  // terminal (on a pseudo-terminal board) or the connection handed over.
  const int lines[] = {line != nullptr ? line->descriptor : -1};
  NodeLog log(named.size() == 1 ? named.front() : std::string(),
              options.log.empty() ? DefaultLogPath(nodes) : options.log, !StandardErrorIsCallers(lines));
  if (const auto* reason = std::get_if<std::string>(&planned)) {
    log.Write(*reason);
    return NodeStatus::DropFile;
  }
  const CallPlan& plan = std::get<CallPlan>(planned);
  if (const auto* reason = std::get_if<std::string>(&opened)) {
    log.Write(*reason);
    return NodeStatus::LineFailed;
  }
  // Given back however the run ends from here on.
  const HandedOverFlags handed_over(CallersDescriptor(*line));
  // The drop file's values are checked before anything starts: only the node's, which is
  // known once it is taken, comes later, and a node's name is always one the door takes.
  if (const auto checked = DoorFields(options, plan, "0"); std::holds_alternative<std::string>(checked)) {
    log.Write(std::get<std::string>(checked));
    return NodeStatus::DropFile;
  }
  const RunnerSignals signals;
  if (!signals.Valid()) {
    log.Write(std::string("cannot take the board's signals: ") + std::strerror(errno));
    return NodeStatus::DoorFailed;
  }

  std::string node;
  const quorvel::host::HostDescriptor node_directory = TakeNode(options.board, nodes, plan.nodes_to_try, log, node);
  if (!node_directory.Valid()) return NodeStatus::NodeDirectory;
  const auto fields = DoorFields(options, plan, node);
  if (const auto* reason = std::get_if<std::string>(&fields)) {
    log.Write(*reason);
    return NodeStatus::DropFile;
  }

  DoorEventPipe events;
  ChildMessages messages("door");
  if (!events.Valid() || !messages.Valid()) {
    log.Write(std::string("cannot make the door's pipes: ") + std::strerror(errno));
    return NodeStatus::DoorFailed;
  }
  ChildCommand door;
  door.path = DoorPath(options);
  door.argv.push_back(door.path);
  const auto& door_fields = std::get<std::vector<std::string>>(fields);
  door.argv.insert(door.argv.end(), door_fields.begin(), door_fields.end());
  const std::vector<std::string> environment = EnvironmentWith(
      EnvironmentWith(Environment(), line->setting_name, line->setting), kEventsSetting, std::nullopt);
  door.environment = EnvironmentWith(environment, kEventsSetting, std::to_string(events.DoorEnd()));
  door.directory = node_directory.Get();
  door.node_lock = node_directory.Get();
  door.passed_on = events.DoorEnd();
  door.hang_up_held = true;
  std::optional<int> hang_up;  // one that came while the door ran
  DoorOutcome outcome = DoorOutcome::CarrierLost;
  if (signals.TakeHangUp()) {
    // The caller is gone before there is a door: the run ends as the door ends it on a lost
    // carrier, without a menu shown to no caller.
    log.Note("the caller hung up before the door started: the after-call command is carried out without it");
    if (const auto reason = WriteAfterCallHandOff(node_directory.Get())) log.Write(*reason);
  } else {
    const auto door_end = RunChild(door, signals, log, "the door", std::nullopt, BoardSignals::PassedOn, messages);
    if (const auto* failure = std::get_if<StartFailure>(&door_end)) {
      log.Write("cannot start the door " + door.path + ": " + std::strerror(failure->error));
      return NodeStatus::DoorFailed;
    }
    outcome = OutcomeOfEvents(events.Take());
    const int door_status = std::get<ChildEnd>(door_end).status;
    if (!WIFEXITED(door_status) || WEXITSTATUS(door_status) != 0) {
      log.Write("the door ended with " + DescribeEnd(door_status) + ": its hand-off line is not acted on");
      return NodeStatus::DoorFailed;
    }
    hang_up = std::get<ChildEnd>(door_end).hang_up;
  }
  if (outcome == DoorOutcome::IdleLimit) {
    log.Note("the caller pressed no key before the idle limit: the door hung up");
    return NodeStatus::IdleLimit;
  }
  if (outcome == DoorOutcome::NoItem) {
    log.Write("the caller's key has no item the door could read: it hung up and wrote nothing");
    return NodeStatus::NoItem;
  }
  if (outcome == DoorOutcome::FatalReport) {
    log.Write("the door ended in its fatal report: its hand-off line is not acted on");
    return NodeStatus::DoorFailed;
  }
  if (outcome == DoorOutcome::NoLine) {
    log.Write("the door found no line at its port: the after-call command is not carried out");
    return NodeStatus::NoLine;
  }

  const std::optional<std::string> hand_off = ReadHandOffFile(node_directory.Get());
  if (!hand_off) {
    log.Write("the door left no hand-off line");
    return NodeStatus::NoHandOff;
  }
  const auto call = ReadHandOffLine(*hand_off);
  if (const auto* refusal = std::get_if<HandOffRefusal>(&call)) {
    log.Write(refusal->reason);
    return NodeStatus::Unmappable;
  }
  const HandOffCall& called = std::get<HandOffCall>(call);
  const auto found = FindHandOffTarget(options.handoff, called.target);
  if (const auto* missing = std::get_if<TargetNotFound>(&found)) {
    log.Write(missing->reason);
    if (outcome == DoorOutcome::KeptLine) TellCaller(*line, options.unavailable);
    return NodeStatus::NoTarget;
  }

  ChildCommand target;
  target.path = std::get<std::string>(found);
  target.argv.push_back(target.path);
  target.argv.insert(target.argv.end(), called.words.begin(), called.words.end());
  target.environment = environment;
  target.directory = node_directory.Get();
  target.line = line->descriptor;
  target.node_lock = node_directory.Get();
  if (line->descriptor >= 0) MakeBlocking(line->descriptor);
  // A hang-up the door answered left the after-call command, whose target runs after the
  // call by design, for a caller who has left: neither a hang-up that came before it nor
  // one that comes while it runs is its to hear. One that came as the door ended with an
  // entry's line (or since it ended) is the target's to hear, the moment it starts.
  const bool after_call = DoorAnsweredHangUp(outcome);
  const std::optional<int> since_the_door = signals.TakeHangUp();
  if (!hang_up) hang_up = since_the_door;
  if (after_call) hang_up.reset();
  if (hang_up) log.Note("the caller hung up as the door ended: the target is told at once");
  const std::string shown_target = quorvel::host::lines::Quoted(target.path);
  ChildMessages target_messages("target");
  if (!target_messages.Valid()) {
    log.Write("cannot make the target's pipe: " + std::string(std::strerror(errno)));
    return NodeStatus::TargetNotStarted;
  }
  const auto target_end = RunChild(target, signals, log, "the target " + shown_target, hang_up,
                                   after_call ? BoardSignals::NotForIt : BoardSignals::PassedOn, target_messages);
  if (const auto* failure = std::get_if<StartFailure>(&target_end)) {
    log.Write("cannot start the target " + shown_target + ": " + std::strerror(failure->error));
    return NodeStatus::TargetNotStarted;
  }
  const int target_status = std::get<ChildEnd>(target_end).status;
  log.Note("handed off to " + shown_target + ", which ended with " + DescribeEnd(target_status));
  return StatusOfCarriedOutCall(outcome, target_status);
}

}  // namespace

int main(int argc, char** argv) {
  EstablishRunnerSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto read = ReadNodeOptions(args);
  if (std::holds_alternative<HelpWanted>(read)) {
    std::fputs(NodeHelp().c_str(), stdout);
    return ExitCode(NodeStatus::TargetEnded);
  }
  if (const auto* error = std::get_if<UsageError>(&read)) {
    ReportCommandLineError(*error);
    return ExitCode(NodeStatus::Usage);
  }
  const NodeOptions& options = std::get<NodeOptions>(read);
  if (options.check) {
    return CheckBoardTargets(DoorPath(options), options.handoff, options.board, options.fields, options.line);
  }
  return ExitCode(RunNode(options));
}
