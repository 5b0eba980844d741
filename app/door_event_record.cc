/*
 * Turns callbacks from the door and its runtime into event lines on a descriptor that the starting
 * program passes in. PhaseEntered and HandOffOpened write nothing: they keep the state by which
 * RouteTaken tells a failed item from other uses of the menu route.
 */
#include "app/door_event_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "app/door_events.h"
#include "door/door.h"
#include "host/lines/quoted_text.h"
#include "serial/com_state.h"

namespace quorvel::app {

std::unique_ptr<DoorEventRecord> DoorEventRecord::FromSetting(const host::lines::SettingLookup& settings) {
  const std::optional<std::string> value = settings(door_events::kSetting);
  if (!value || value->empty()) return nullptr;
  int fd = -1;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), fd);
  // The whole value must be the number: "5x" stops at the x and is refused, "-1" parses but is
  // negative, and F_GETFD fails for a number that no open descriptor has.
  if (error != std::errc() || end != value->data() + value->size() || fd < 0 || fcntl(fd, F_GETFD) < 0) {
    std::fprintf(stderr, "quorvel: %s=%s is not an open descriptor: the run's events are not told\n",
                 std::string(door_events::kSetting).c_str(), host::lines::Quoted(*value).c_str());
    return nullptr;
  }
  return std::make_unique<DoorEventRecord>(fd);
}

void DoorEventRecord::Tell(std::string_view event) const {
  const std::string line = std::string(event) + "\n";
  ssize_t written;
  do {
    // Only a write that a signal interrupted is tried again; any other error ends the loop.
    written = write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void DoorEventRecord::PhaseEntered(door::RunPhase phase) {
  // Without this reset, a hand-off file opened before this dispatch would hide a later no-item
  // event.
  if (phase == door::RunPhase::Dispatch) hand_off_opened_ = false;
  phase_ = phase;
}

void DoorEventRecord::PortOpened(int16_t /*port*/, int32_t /*rate*/, int16_t result) {
  if (result == serial::kComNoSuchPort) Tell(door_events::kNoLine);
}

void DoorEventRecord::RouteTaken(door::Step route, door::Step destination) {
  if (route == door::Step::StartupRoute && destination == door::Step::HandOffDispatch) {
    Tell(door_events::kStartUpFailure);
  } else if (route == door::Step::MenuRoute && phase_ == door::RunPhase::Dispatch && !hand_off_opened_) {
    // Once the hand-off file has been opened in this dispatch, the menu route no longer means a
    // missing item, so nothing is told.
    Tell(door_events::kNoItem);
  }
}

void DoorEventRecord::CarrierLost() { Tell(door_events::kCarrierLost); }

void DoorEventRecord::IdleLimitReached() { Tell(door_events::kIdleLimit); }

void DoorEventRecord::HandOffWritten(const door::Text& /*line*/) { Tell(door_events::kHandOffWritten); }

void DoorEventRecord::ExitTaken(door::Step exit, int16_t /*dtr*/) {
  Tell(exit == door::Step::KeepLineExit ? door_events::kKeptLine : door_events::kHungUp);
}

}  // namespace quorvel::app

namespace quorvel::app {

void DoorEventRecord::ErrorTaken(const rt::RuntimeError& /*error*/, std::optional<rt::StepId> route) {
  // An error that has a route is handled by the door and is not fatal.
  if (!route) Tell(door_events::kFatalReport);
}

void DoorEventRecord::InternalFailureTaken(const rt::InternalFailure& /*failure*/) {
  Tell(door_events::kFatalReport);
}

}  // namespace quorvel::app
