#include "app/node/door_outcome.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "app/door_events.h"

namespace quorvel::app::node {

DoorOutcome OutcomeOfEvents(std::string_view record) {
  bool no_line = false;
  bool carrier_lost = false;
  bool idle_limit = false;
  bool start_up_failure = false;
  bool no_item = false;
  bool hand_off_written = false;
  std::optional<bool> kept_line;  // the exit
  while (!record.empty()) {
    const size_t end = record.find('\n');
    const std::string_view event = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    no_line = no_line || event == door_events::kNoLine;
    carrier_lost = carrier_lost || event == door_events::kCarrierLost;
    idle_limit = idle_limit || event == door_events::kIdleLimit;
    start_up_failure = start_up_failure || event == door_events::kStartUpFailure;
    no_item = no_item || event == door_events::kNoItem;
    hand_off_written = hand_off_written || event == door_events::kHandOffWritten;
    if (event == door_events::kKeptLine) kept_line = true;
    if (event == door_events::kHungUp) kept_line = false;
  }
  if (!kept_line) return DoorOutcome::Untold;
  if (*kept_line) return DoorOutcome::KeptLine;
  if (no_line) return DoorOutcome::NoLine;
  if (carrier_lost) return DoorOutcome::CarrierLost;
  if (idle_limit) return DoorOutcome::IdleLimit;
  if (start_up_failure) return DoorOutcome::StartUpFailure;
  if (no_item) return DoorOutcome::NoItem;
  if (hand_off_written) return DoorOutcome::LoggedOff;
  return DoorOutcome::HungUp;
}

NodeStatus StatusOfCarriedOutCall(DoorOutcome outcome, int target_status) {
  switch (outcome) {
    case DoorOutcome::LoggedOff: return NodeStatus::LoggedOff;
    case DoorOutcome::CarrierLost: return NodeStatus::CarrierLost;
    case DoorOutcome::StartUpFailure: return NodeStatus::StartUpFailed;
    default: break;
  }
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
    if (got <= 0) break;
    record.append(buffer, static_cast<size_t>(got));
  }
  return record;
}

}  // namespace quorvel::app::node
