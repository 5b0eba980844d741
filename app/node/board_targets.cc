#include "app/node/board_targets.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include "app/node/caller_line.h"
#include "app/node/child_process.h"
#include "app/node/hand_off_call.h"
#include "app/node/hand_off_target.h"
#include "door/command_line.h"
#include "door/configuration.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/item_hand_off_line.h"
#include "door/raising_sites.h"
#include "host/host_drive.h"
#include "host/lines/line_settings.h"
#include "host/lines/quoted_text.h"
#include "runtime/file_channels.h"

namespace quorvel::app::node {
namespace {

constexpr int kChannel = door::kDoorChannel;
constexpr const char* kCheckWord = "--check";
// The door check's own sample command line, used when none is given, so both parts of the
// report speak of the same line.
const std::vector<std::string> kSampleFields(door::kSampleCommandFields.begin(), door::kSampleCommandFields.end());
// What the door's port is wired to when neither --line nor the environment says.
constexpr const char* kRunnersOwnLine = "stdio";
// The keys the door reads a file for: digits, and letters (a lower-case letter reads the
// same file as its capital).
constexpr std::string_view kKeys = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The hand-off line a key's run writes, as the door's dispatch makes it, or nothing when it
// writes none (turned away, or an item that cannot be read).
struct KeyLine {
  rt::Text line;
  bool after_call = false;
};

class KeyLines {
 public:
  KeyLines(machine::dos::DosDrive& drive, const std::vector<std::string>& fields) : files_(drive) {
    std::vector<const char*> pointers;
    for (const std::string& field : fields) pointers.push_back(field.c_str());
    try {
      door::SplitCommandLine(rt::GetCommandText(pointers), args_);
      split_ = true;
    } catch (const rt::RuntimeError&) {
      // The door ends in its fatal report: no key is taken (the door's check says so).
    }
    door::ConfigLines config;
    try {
      door::ReadConfiguration(files_, kChannel, config);
      configured_ = true;
    } catch (const rt::RuntimeError&) {
      // Every run ends at the start-up route (the door's check says so).
    }
    after_call_ = door::AfterCallLine(config);
    menu_count_ = CountMenuItems();
  }

  // Whether keys are taken at all: the command line splits, QUORVEL.CFG is read whole and
  // the menu can be read.
  bool KeysTaken() const { return split_ && configured_ && menu_count_.has_value(); }

  std::optional<KeyLine> Of(char key) {
    const rt::Text text(1, key);
    door::KeyAction action = door::KeyAction::TurnedAway;
    try {
      action = door::ActionOfSelection(door::SelectionOfKey(text), *menu_count_);
    } catch (const rt::RuntimeError&) {
      return std::nullopt;
    }
    if (action == door::KeyAction::TurnedAway) return std::nullopt;
    if (door::WritesAfterCall(action)) return KeyLine{after_call_, true};
    try {
      const rt::Text item = door::ReadItemCommand(files_, kChannel, door::ItemFileName(text), door::NothingBetween);
      return KeyLine{door::HandOffLineFor(item, args_), false};
    } catch (const rt::RuntimeError&) {
      // No line written for it.
      files_.CloseFile(kChannel, door::site::kCloseItemFile);
      return std::nullopt;
    }
  }

 private:
  // The items of BBS.MNU as the door counts them; nothing when it cannot be read whole.
  std::optional<int16_t> CountMenuItems() {
    int16_t count = 0;
    try {
      door::ReadMenuItems(files_, kChannel, count, door::NothingBetween, door::NothingFor);
    } catch (const rt::RuntimeError&) {
      // The door hangs up after the menu (or without one): no key is taken.
      files_.CloseFile(kChannel, door::site::kCloseMenu);
      return std::nullopt;
    }
    return count;
  }

  rt::FileChannels files_;
  door::CommandArgs args_;
  bool split_ = false;
  bool configured_ = false;
  rt::Text after_call_;
  std::optional<int16_t> menu_count_;
};

// The door's check, its report on standard output; its status, or kCheckCannotRun. The
// door checks the wiring of its port as the runner would give it for a call: `line` (the
// --line option), else the environment's, else the runner's own standard input and output.
int RunDoorCheck(const std::string& door, const std::string& board, const std::vector<std::string>& fields,
                 const std::optional<std::string>& line) {
  ChildCommand check;
  check.path = door;
  check.argv = {door, kCheckWord, board};
  check.argv.insert(check.argv.end(), fields.begin(), fields.end());
  const std::optional<int> port = DoorPortNumber(fields.empty() ? kSampleFields : fields);
  const std::string setting = port ? host::lines::LineSettingName(*port) + "=" : std::string();
  std::optional<std::string> wiring = line;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!setting.empty() && variable.starts_with(setting)) {
      if (!wiring) wiring = std::string(variable.substr(setting.size()));
      continue;
    }
    check.environment.emplace_back(variable);
  }
  if (!setting.empty()) check.environment.push_back(setting + wiring.value_or(kRunnersOwnLine));
  std::fflush(stdout);
  const auto started = StartChild(check);
  if (const auto* failure = std::get_if<StartFailure>(&started)) {
    std::fprintf(stderr, "quorvel-node: cannot run the door %s: %s\n", door.c_str(), std::strerror(failure->error));
    return kCheckCannotRun;
  }
  int status = 0;
  while (waitpid(std::get<pid_t>(started), &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCheckCannotRun;
}

const char* KindWord(TargetNotFound::Kind kind) {
  switch (kind) {
    case TargetNotFound::Kind::Missing: return "missing";
    case TargetNotFound::Kind::NotExecutable: return "not executable";
    case TargetNotFound::Kind::Refused: return "refused";
  }
  return "missing";
}

// One key's row: what the runner would do with the line it writes; false when the call
// could not go on.
bool ReportKey(char key, const KeyLine& line, const std::string& handoff) {
  const std::string after_call = line.after_call ? " (the after-call command)" : "";
  std::string outcome;
  bool usable = false;
  const auto call = ReadHandOffLine(line.line);
  if (const auto* refusal = std::get_if<HandOffRefusal>(&call)) {
    outcome = "cannot be carried out: " + refusal->reason;
  } else {
    const auto found = FindHandOffTarget(handoff, std::get<HandOffCall>(call).target);
    if (const auto* missing = std::get_if<TargetNotFound>(&found)) {
      outcome = std::string(KindWord(missing->kind)) + ": " + missing->reason;
    } else {
      outcome = "found: " + host::lines::Quoted(std::get<std::string>(found));
      usable = true;
    }
  }
  std::printf("  %-9c%s%s\n", key, outcome.c_str(), after_call.c_str());
  return usable;
}

}  // namespace

int CheckBoardTargets(const std::string& door, const std::string& handoff, const std::string& board,
                      const std::vector<std::string>& fields, const std::optional<std::string>& wiring) {
  const int door_status = RunDoorCheck(door, board, fields, wiring);
  const std::unique_ptr<host::HostDrive> drive = host::HostDrive::RootedAt(board);
  if (!drive) return kCheckCannotRun;
  const std::vector<std::string>& line = fields.empty() ? kSampleFields : fields;
  KeyLines keys(*drive, line);
  std::string shown_line;
  for (const std::string& field : line) shown_line += (shown_line.empty() ? "" : " ") + field;
  std::printf("\nHand-off targets in %s, as quorvel-node starts them for the command line %s:\n",
              host::lines::Quoted(handoff).c_str(), host::lines::Quoted(shown_line).c_str());
  if (const auto refused = RefusedHandOffDirectory(handoff)) {
    std::printf("  none: %s.\n", refused->c_str());
    return std::fflush(stdout) == 0 ? std::max(door_status, 1) : kCheckCannotRun;
  }
  if (!keys.KeysTaken()) {
    std::printf("  none: no key is taken (see above).\n");
    return std::fflush(stdout) == 0 ? door_status : kCheckCannotRun;
  }
  std::printf("  key      target\n");
  int unusable = 0;
  for (const char key : kKeys) {
    const std::optional<KeyLine> written = keys.Of(key);
    if (written && !ReportKey(key, *written, handoff)) ++unusable;
  }
  if (unusable == 0) {
    std::printf("Every key's target is there.\n");
  } else {
    std::printf("%d %s no target the runner can start: the runner ends such a call with status 7 or 8.\n", unusable,
                unusable == 1 ? "key has" : "keys have");
  }
  if (std::fflush(stdout) != 0) return kCheckCannotRun;
  return unusable > 0 ? std::max(door_status, 1) : door_status;
}

}  // namespace quorvel::app::node
