// Tells every listener of a run (the run log, the sysop's diagnosis, the event record for
// the program that started the door) each of the runtime's and the door's events, in the
// order they were added: the runtime and the door each take one observer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "door/run_observer.h"
#include "runtime/run_events.h"

namespace quorvel::app {

class RunListeners final : public rt::RunEvents, public door::RunObserver {
 public:
  // One more listener; it must outlive the run.
  void Add(rt::RunEvents& events, door::RunObserver& observer) {
    events_.push_back(&events);
    observers_.push_back(&observer);
  }
  // One more listener of the door's events only; it must outlive the run.
  void AddObserver(door::RunObserver& observer) { observers_.push_back(&observer); }

  // rt::RunEvents
  void ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> route) override {
    for (rt::RunEvents* events : events_) events->ErrorTaken(error, route);
  }
  void InternalFailureTaken(const rt::InternalFailure& failure) override {
    for (rt::RunEvents* events : events_) events->InternalFailureTaken(failure);
  }

  // door::RunObserver
  void PhaseEntered(door::RunPhase phase) override {
    for (door::RunObserver* observer : observers_) observer->PhaseEntered(phase);
  }
  void PortOpened(int16_t port, int32_t rate, int16_t result) override {
    for (door::RunObserver* observer : observers_) observer->PortOpened(port, rate, result);
  }
  void TransmitStalled(const door::Text& line) override {
    for (door::RunObserver* observer : observers_) observer->TransmitStalled(line);
  }
  void RouteTaken(door::Step route, door::Step destination) override {
    for (door::RunObserver* observer : observers_) observer->RouteTaken(route, destination);
  }
  void CarrierLost() override {
    for (door::RunObserver* observer : observers_) observer->CarrierLost();
  }
  void IdleLimitReached() override {
    for (door::RunObserver* observer : observers_) observer->IdleLimitReached();
  }
  void HandOffOpened() override {
    for (door::RunObserver* observer : observers_) observer->HandOffOpened();
  }
  void HandOffWritten(const door::Text& line) override {
    for (door::RunObserver* observer : observers_) observer->HandOffWritten(line);
  }
  void ExitTaken(door::Step exit, int16_t dtr) override {
    for (door::RunObserver* observer : observers_) observer->ExitTaken(exit, dtr);
  }

 private:
  std::vector<rt::RunEvents*> events_;
  std::vector<door::RunObserver*> observers_;
};

}  // namespace quorvel::app
