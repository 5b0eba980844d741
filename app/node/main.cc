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

// What a node's run holds from the step that makes it to the run's end. Declared in the
// order the steps make them, so they are given back in the reverse order: the caller's
// descriptor its flags after the node and the signals, the log last.
struct NodeRun {
  explicit NodeRun(const NodeOptions& given) : options(given) {}

  const NodeOptions& options;
  std::string nodes;  // where node directories live
  std::variant<CallPlan, std::string> planned;
  std::variant<CallerLine, std::string> opened = std::string();
  const CallerLine* line = nullptr;  // in `opened`, once it is open
  std::optional<NodeLog> log;
  std::optional<HandedOverFlags> handed_over;
  std::optional<RunnerSignals> signals;
  quorvel::host::HostDescriptor node_directory;
  std::vector<std::string> door_fields;
  std::optional<DoorEventPipe> events;
  std::optional<ChildMessages> messages;
  std::vector<std::string> environment;  // the runner's, with the caller's line's setting
  std::optional<int> hang_up;            // one that came while the door ran
  DoorOutcome outcome = DoorOutcome::CarrierLost;
  std::string hand_off;
  HandOffCall called;
  std::string target_path;

  const CallPlan& Plan() const { return std::get<CallPlan>(planned); }
};

// A step of the run: nothing when the run goes on, or the status it ends with.
using StepEnd = std::optional<NodeStatus>;

// The call's plan, the caller's line and the log; the drop file's values checked before
// anything starts: only the node's, which is known once it is taken, comes later, and a
// node's name is always one the door takes.
StepEnd OpenTheCall(NodeRun& run) {
  const NodeOptions& options = run.options;
  run.nodes = options.nodes.empty() ? options.board + "/nodes" : options.nodes;
  run.planned = PlanCall(options);
  // The caller's line before anything of the runner's own is opened, so a descriptor the
  // board should have passed (fd:N) is never taken for one of the runner's; and before the
  // node, so a board listening for the door's connection (connect:) gets one that ends at
  // once when no node can be had, instead of waiting for it.
  if (const auto* plan = std::get_if<CallPlan>(&run.planned)) run.opened = OpenCallerLine(plan->port, plan->binding);
  run.line = std::get_if<CallerLine>(&run.opened);
  const std::vector<std::string>& named = std::holds_alternative<CallPlan>(run.planned) ? run.Plan().nodes_to_try
                                                                                        : options.nodes_to_try;
  // A pool's lines name no node until one is taken. Standard error may be the caller's: its
  // terminal (on a pseudo-terminal board) or the connection handed over.
  const int lines[] = {run.line != nullptr ? run.line->descriptor : -1};
  run.log.emplace(named.size() == 1 ? named.front() : std::string(),
                  options.log.empty() ? DefaultLogPath(run.nodes) : options.log, !StandardErrorIsCallers(lines));
  if (const auto* reason = std::get_if<std::string>(&run.planned)) {
    run.log->Write(*reason);
    return NodeStatus::DropFile;
  }
  if (const auto* reason = std::get_if<std::string>(&run.opened)) {
    run.log->Write(*reason);
    return NodeStatus::LineFailed;
  }
  // Given back however the run ends from here on.
  run.handed_over.emplace(CallersDescriptor(*run.line));
  if (const auto checked = DoorFields(options, run.Plan(), "0"); std::holds_alternative<std::string>(checked)) {
    run.log->Write(std::get<std::string>(checked));
    return NodeStatus::DropFile;
  }
  return std::nullopt;
}

StepEnd TakeTheBoardsSignals(NodeRun& run) {
  run.signals.emplace();
  if (run.signals->Valid()) return std::nullopt;
  run.log->Write(std::string("cannot take the board's signals: ") + std::strerror(errno));
  return NodeStatus::DoorFailed;
}

// A node, and the door's command line for it.
StepEnd TakeANode(NodeRun& run) {
  std::string node;
  run.node_directory = TakeNode(run.options.board, run.nodes, run.Plan().nodes_to_try, *run.log, node);
  if (!run.node_directory.Valid()) return NodeStatus::NodeDirectory;
  auto fields = DoorFields(run.options, run.Plan(), node);
  if (const auto* reason = std::get_if<std::string>(&fields)) {
    run.log->Write(*reason);
    return NodeStatus::DropFile;
  }
  run.door_fields = std::move(std::get<std::vector<std::string>>(fields));
  return std::nullopt;
}

// The door run in the node's directory on the caller's line, to its end and what it told;
// or, when the caller is gone before there is a door, the after-call command written for
// the board as the door writes it.
StepEnd RunTheDoor(NodeRun& run) {
  NodeLog& log = *run.log;
  run.events.emplace();
  run.messages.emplace("door");
  if (!run.events->Valid() || !run.messages->Valid()) {
    log.Write(std::string("cannot make the door's pipes: ") + std::strerror(errno));
    return NodeStatus::DoorFailed;
  }
  ChildCommand door;
  door.path = DoorPath(run.options);
  door.argv.push_back(door.path);
  door.argv.insert(door.argv.end(), run.door_fields.begin(), run.door_fields.end());
  run.environment = EnvironmentWith(EnvironmentWith(Environment(), run.line->setting_name, run.line->setting),
                                    kEventsSetting, std::nullopt);
  door.environment = EnvironmentWith(run.environment, kEventsSetting, std::to_string(run.events->DoorEnd()));
  door.directory = run.node_directory.Get();
  door.node_lock = run.node_directory.Get();
  door.passed_on = run.events->DoorEnd();
  door.hang_up_held = true;
  if (run.signals->TakeHangUp()) {
    // The caller is gone before there is a door: the run ends as the door ends it on a lost
    // carrier, without a menu shown to no caller.
    log.Note("the caller hung up before the door started: the after-call command is carried out without it");
    if (const auto reason = WriteAfterCallHandOff(run.node_directory.Get())) log.Write(*reason);
    return std::nullopt;
  }
  const auto door_end =
      RunChild(door, *run.signals, log, "the door", std::nullopt, BoardSignals::PassedOn, *run.messages);
  if (const auto* failure = std::get_if<StartFailure>(&door_end)) {
    log.Write("cannot start the door " + door.path + ": " + std::strerror(failure->error));
    return NodeStatus::DoorFailed;
  }
  run.outcome = OutcomeOfEvents(run.events->Take());
  const int door_status = std::get<ChildEnd>(door_end).status;
  if (!WIFEXITED(door_status) || WEXITSTATUS(door_status) != 0) {
    log.Write("the door ended with " + DescribeEnd(door_status) + ": its hand-off line is not acted on");
    return NodeStatus::DoorFailed;
  }
  run.hang_up = std::get<ChildEnd>(door_end).hang_up;
  return std::nullopt;
}

// The outcomes the door told that leave nothing to carry out.
StepEnd EndOnTheDoorsOutcome(NodeRun& run) {
  if (run.outcome == DoorOutcome::IdleLimit) {
    run.log->Note("the caller pressed no key before the idle limit: the door hung up");
    return NodeStatus::IdleLimit;
  }
  if (run.outcome == DoorOutcome::NoItem) {
    run.log->Write("the caller's key has no item the door could read: it hung up and wrote nothing");
    return NodeStatus::NoItem;
  }
  if (run.outcome == DoorOutcome::FatalReport) {
    run.log->Write("the door ended in its fatal report: its hand-off line is not acted on");
    return NodeStatus::DoorFailed;
  }
  if (run.outcome == DoorOutcome::NoLine) {
    run.log->Write("the door found no line at its port: the after-call command is not carried out");
    return NodeStatus::NoLine;
  }
  return std::nullopt;
}

// The hand-off line the door left, mapped to its target in the hand-off directory.
StepEnd FindTheTarget(NodeRun& run) {
  NodeLog& log = *run.log;
  const std::optional<std::string> hand_off = ReadHandOffFile(run.node_directory.Get());
  if (!hand_off) {
    log.Write("the door left no hand-off line");
    return NodeStatus::NoHandOff;
  }
  run.hand_off = *hand_off;
  auto call = ReadHandOffLine(run.hand_off);
  if (const auto* refusal = std::get_if<HandOffRefusal>(&call)) {
    log.Write(refusal->reason);
    return NodeStatus::Unmappable;
  }
  run.called = std::move(std::get<HandOffCall>(call));
  const auto found = FindHandOffTarget(run.options.handoff, run.called.target);
  if (const auto* missing = std::get_if<TargetNotFound>(&found)) {
    log.Write(missing->reason);
    if (run.outcome == DoorOutcome::KeptLine) TellCaller(*run.line, run.options.unavailable);
    return NodeStatus::NoTarget;
  }
  run.target_path = std::get<std::string>(found);
  return std::nullopt;
}

// The target run on the caller's line in the node's directory, to its end.
NodeStatus RunTheTarget(NodeRun& run) {
  NodeLog& log = *run.log;
  const CallerLine* line = run.line;
  ChildCommand target;
  target.path = run.target_path;
  target.argv.push_back(target.path);
  target.argv.insert(target.argv.end(), run.called.words.begin(), run.called.words.end());
  target.environment = run.environment;
  target.directory = run.node_directory.Get();
  target.line = line->descriptor;
  target.node_lock = run.node_directory.Get();
  if (line->descriptor >= 0) MakeBlocking(line->descriptor);
  // A hang-up the door answered left the after-call command, whose target runs after the
  // call by design, for a caller who has left: neither a hang-up that came before it nor
  // one that comes while it runs is its to hear. One that came as the door ended with an
  // entry's line (or since it ended) is the target's to hear, the moment it starts.
  const bool after_call = DoorAnsweredHangUp(run.outcome);
  std::optional<int>& hang_up = run.hang_up;
  const std::optional<int> since_the_door = run.signals->TakeHangUp();
  if (!hang_up) hang_up = since_the_door;
  if (after_call) hang_up.reset();
  if (hang_up) log.Note("the caller hung up as the door ended: the target is told at once");
  const std::string shown_target = quorvel::host::lines::Quoted(target.path);
  ChildMessages target_messages("target");
  if (!target_messages.Valid()) {
    log.Write("cannot make the target's pipe: " + std::string(std::strerror(errno)));
    return NodeStatus::TargetNotStarted;
  }
  const auto target_end = RunChild(target, *run.signals, log, "the target " + shown_target, hang_up,
                                   after_call ? BoardSignals::NotForIt : BoardSignals::PassedOn, target_messages);
  if (const auto* failure = std::get_if<StartFailure>(&target_end)) {
    log.Write("cannot start the target " + shown_target + ": " + std::strerror(failure->error));
    return NodeStatus::TargetNotStarted;
  }
  const int target_status = std::get<ChildEnd>(target_end).status;
  log.Note("handed off to " + shown_target + ", which ended with " + DescribeEnd(target_status));
  return StatusOfCarriedOutCall(run.outcome, target_status);
}

// A node's run: its steps in order, up to the first that ends it.
NodeStatus RunNode(const NodeOptions& options) {
  constexpr StepEnd (*kSteps[])(NodeRun&) = {
      OpenTheCall, TakeTheBoardsSignals, TakeANode, RunTheDoor, EndOnTheDoorsOutcome, FindTheTarget,
  };
  NodeRun run(options);
  for (const auto step : kSteps) {
    if (const StepEnd end = step(run)) return *end;
  }
  return RunTheTarget(run);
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
