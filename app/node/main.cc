// The quorvel-node program: one caller's run of a node on a Linux board. It prepares the
// node's directory, runs the door there on the caller's line, then carries out the
// hand-off line the door left by starting the named target from the sysop's hand-off
// directory on the same line. Never a shell; every outcome is an exit status (node_status.h).
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/node/after_call.h"
#include "app/node/caller_line.h"
#include "app/node/child_process.h"
#include "app/node/hand_off_call.h"
#include "app/node/hand_off_target.h"
#include "app/node/node_directory.h"
#include "app/node/node_log.h"
#include "app/node/node_options.h"
#include "app/node/node_pool.h"
#include "app/node/node_status.h"
#include "app/node/runner_signals.h"
#include "host/lines/line_settings.h"
#include "host/lines/quoted_text.h"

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

// The runner's environment with `name` set to `value` (when both are given).
std::vector<std::string> EnvironmentWith(const std::string& name, const std::optional<std::string>& value) {
  std::vector<std::string> environment;
  const std::string prefix = name + "=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!name.empty() && value && std::string_view(*entry).starts_with(prefix)) continue;
    environment.emplace_back(*entry);
  }
  if (!name.empty() && value) environment.push_back(prefix + *value);
  return environment;
}

std::string DescribeEnd(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "an unknown end";
}

// Runs `command` to its end, and to the end of all it started, under the runner's signals,
// passing `hang_up` on to it at once when one came before; its end, or the errno it could
// not be started for.
std::variant<ChildEnd, StartFailure> RunChild(const ChildCommand& command, const RunnerSignals& signals, const NodeLog& log,
                                     const std::string& what, std::optional<int> hang_up) {
  const auto started = StartChild(command);
  if (const auto* failure = std::get_if<StartFailure>(&started)) return *failure;
  return SuperviseChild(std::get<pid_t>(started), signals, hang_up, [&] {
    log.Write(what + " had not ended " + std::to_string(kEndAfterSignalSeconds) +
              " s after the board's signal: killed");
  });
}

NodeStatus RunNode(const NodeOptions& options) {
  // A pool's lines name no node until one is taken.
  NodeLog log(options.nodes_to_try.size() == 1 ? options.nodes_to_try.front() : std::string(), options.log);
  const RunnerSignals signals;
  if (!signals.Valid()) {
    log.Write(std::string("cannot take the board's signals: ") + std::strerror(errno));
    return NodeStatus::DoorFailed;
  }

  // The caller's line before the node: when no node can be had, a board listening for the
  // door's connection (connect:) gets one that ends at once instead of waiting for it.
  const std::optional<int> port = DoorPortNumber(options.fields);
  std::optional<std::string> current;
  if (port) {
    if (const char* value = std::getenv(quorvel::host::lines::LineSettingName(*port).c_str())) current = value;
  }
  auto opened = OpenCallerLine(port, current);
  if (const auto* reason = std::get_if<std::string>(&opened)) {
    log.Write(*reason);
    return NodeStatus::LineFailed;
  }
  const CallerLine& line = std::get<CallerLine>(opened);

  const std::string nodes = options.nodes.empty() ? options.board + "/nodes" : options.nodes;
  const quorvel::host::HostDescriptor node_directory = TakeNode(options.board, nodes, options.nodes_to_try, log);
  if (!node_directory.Valid()) return NodeStatus::NodeDirectory;

  ChildCommand door;
  door.path = options.door.empty() ? OwnDirectory() + "/" + kDoorName : options.door;
  door.argv.push_back(door.path);
  door.argv.insert(door.argv.end(), options.fields.begin(), options.fields.end());
  door.environment = EnvironmentWith(line.setting_name, line.setting);
  door.directory = node_directory.Get();
  door.node_lock = node_directory.Get();
  door.hang_up_held = true;
  std::optional<int> hang_up;  // one that came while the door ran
  if (signals.TakeHangUp()) {
    // The caller is gone before there is a door: the run ends as the door ends it on a lost
    // carrier, without a menu shown to no caller.
    log.Note("the caller hung up before the door started: the after-call command is carried out without it");
    if (const auto reason = WriteAfterCallHandOff(node_directory.Get())) log.Write(*reason);
  } else {
    const auto door_end = RunChild(door, signals, log, "the door", std::nullopt);
    if (const auto* failure = std::get_if<StartFailure>(&door_end)) {
      log.Write("cannot start the door " + door.path + ": " + std::strerror(failure->error));
      return NodeStatus::DoorFailed;
    }
    const int door_status = std::get<ChildEnd>(door_end).status;
    if (!WIFEXITED(door_status) || WEXITSTATUS(door_status) != 0) {
      log.Write("the door ended with " + DescribeEnd(door_status) + ": its hand-off line is not acted on");
      return NodeStatus::DoorFailed;
    }
    hang_up = std::get<ChildEnd>(door_end).hang_up;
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
    return NodeStatus::NoTarget;
  }

  ChildCommand target;
  target.path = std::get<std::string>(found);
  target.argv.push_back(target.path);
  target.argv.insert(target.argv.end(), called.words.begin(), called.words.end());
  target.environment = door.environment;
  target.directory = node_directory.Get();
  target.line = line.descriptor;
  target.node_lock = node_directory.Get();
  if (line.descriptor >= 0) MakeBlocking(line.descriptor);
  // A hang-up the door answered left the after-call command, whose target runs after the
  // call by design. One that came as the door ended with an entry's line (or since it
  // ended) is the target's to hear, the moment it starts.
  const std::optional<int> since_the_door = signals.TakeHangUp();
  if (!hang_up) hang_up = since_the_door;
  if (hang_up && *hand_off == AfterCallHandOff(node_directory.Get())) hang_up.reset();
  if (hang_up) log.Note("the caller hung up as the door ended: the target is told at once");
  const std::string shown_target = quorvel::host::lines::Quoted(target.path);
  const auto target_end = RunChild(target, signals, log, "the target " + shown_target, hang_up);
  if (const auto* failure = std::get_if<StartFailure>(&target_end)) {
    log.Write("cannot start the target " + shown_target + ": " + std::strerror(failure->error));
    return NodeStatus::TargetNotStarted;
  }
  const int target_status = std::get<ChildEnd>(target_end).status;
  log.Note("handed off to " + shown_target + ", which ended with " + DescribeEnd(target_status));
  if (!WIFEXITED(target_status) || WEXITSTATUS(target_status) != 0) return NodeStatus::TargetFailed;
  return NodeStatus::TargetEnded;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto read = ReadNodeOptions(args);
  if (std::holds_alternative<HelpWanted>(read)) {
    std::printf("%s\n", kNodeUsage);
    return ExitCode(NodeStatus::TargetEnded);
  }
  if (const auto* error = std::get_if<UsageError>(&read)) {
    std::fprintf(stderr, "quorvel-node: %s\n%s\n", error->message.c_str(), kNodeUsage);
    return ExitCode(NodeStatus::Usage);
  }
  return ExitCode(RunNode(std::get<NodeOptions>(read)));
}
