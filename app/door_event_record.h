// The door's side of its events (door_events.h): an observer of the run that writes each
// event as one line to the descriptor QUORVEL_EVENTS_FD names.
#pragma once

#include <memory>
#include <string_view>

#include "door/run_observer.h"
#include "host/lines/line_settings.h"
#include "runtime/run_events.h"

namespace quorvel::app {

class DoorEventRecord final : public door::RunObserver, public rt::RunEvents {
 public:
  // The record for the descriptor the setting names: nothing when it is unset or empty, or
  // after one line on standard error when it is not an open descriptor's number.
  static std::unique_ptr<DoorEventRecord> FromSetting(const host::lines::SettingLookup& settings);

  // Writes to `fd`, which the record does not own.
  explicit DoorEventRecord(int fd) : fd_(fd) {}

  void PhaseEntered(door::RunPhase phase) override;
  void PortOpened(int16_t port, int32_t rate, int16_t result) override;
  void RouteTaken(door::Step route, door::Step destination) override;
  void CarrierLost() override;
  void IdleLimitReached() override;
  void HandOffOpened() override { hand_off_opened_ = true; }
  void HandOffWritten(const door::Text& line) override;
  void ExitTaken(door::Step exit, int16_t dtr) override;

  // rt::RunEvents: the two ways into the fatal report.
  void ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> route) override;
  void InternalFailureTaken(const rt::InternalFailure& failure) override;

 private:
  // One line in one write(2); a write that fails is lost, as the run must not wait on
  // (or end for) its listener.
  void Tell(std::string_view event) const;

  const int fd_;
  door::RunPhase phase_ = door::RunPhase::SplittingCommandLine;
  bool hand_off_opened_ = false;  // since the dispatch was entered
};

}  // namespace quorvel::app
