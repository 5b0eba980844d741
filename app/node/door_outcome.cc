#include "app/node/door_outcome.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace quorvel::app::node {

DoorOutcome OutcomeOfEvents(std::string_view record) {
  std::array<bool, kHangUpCauses.size()> told{};
  std::optional<bool> kept_line;  // the last exit told
  bool fatal = false;             // the last exit told was the fatal report
  while (!record.empty()) {
    const size_t end = record.find('\n');
    const std::string_view event = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    for (size_t cause = 0; cause < kHangUpCauses.size(); ++cause) {
      told[cause] = told[cause] || event == kHangUpCauses[cause].event;
    }
    if (event == door_events::kKeptLine || event == door_events::kHungUp || event == door_events::kFatalReport) {
      kept_line = event == door_events::kKeptLine;
      fatal = event == door_events::kFatalReport;
    }
  }
  if (!kept_line) return DoorOutcome::Untold;
  if (*kept_line) return DoorOutcome::KeptLine;
  if (fatal) return DoorOutcome::FatalReport;
  for (size_t cause = 0; cause < kHangUpCauses.size(); ++cause) {
    if (told[cause]) return kHangUpCauses[cause].outcome;
  }
  return DoorOutcome::HungUp;
}

NodeStatus StatusOfCarriedOutCall(DoorOutcome outcome, int target_status) {
  switch (outcome) {
    case DoorOutcome::LoggedOff: return NodeStatus::LoggedOff;
    case DoorOutcome::CarrierLost: return NodeStatus::CarrierLost;
    case DoorOutcome::StartUpFailure: return NodeStatus::StartUpFailed;
    default: break;
  }
  // A target killed by a signal has no exit code and counts as failed.
  if (!WIFEXITED(target_status) || WEXITSTATUS(target_status) != 0) return NodeStatus::TargetFailed;
  return NodeStatus::TargetEnded;
}

DoorEventPipe::DoorEventPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_end_ = host::HostDescriptor(ends[0]);
  door_end_ = host::HostDescriptor(ends[1]);
}

std::string DoorEventPipe::Take() {
  door_end_ = host::HostDescriptor();
  std::string record;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(read_end_.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Stops at the pipe's end or on an error; as the read end does not block, a writer still
    // holding the pipe cannot stall this.
    if (got <= 0) break;
    record.append(buffer, static_cast<size_t>(got));
  }
  return record;
}

}  // namespace quorvel::app::node
