// Several observers of one door run (the run log, the event record), each told of every
// event in the order they were added. The door takes one observer; this is it.
#pragma once

#include <vector>

#include "door/run_observer.h"

namespace quorvel::app {

class RunObservers final : public door::RunObserver {
 public:
  // `observer` must outlive the run.
  void Add(door::RunObserver& observer) { observers_.push_back(&observer); }

  void PhaseEntered(door::RunPhase phase) override {
    for (door::RunObserver* o : observers_) o->PhaseEntered(phase);
  }
  void PortOpened(int16_t port, int32_t rate, int16_t result) override {
    for (door::RunObserver* o : observers_) o->PortOpened(port, rate, result);
  }
  void RouteTaken(door::Step route, door::Step destination) override {
    for (door::RunObserver* o : observers_) o->RouteTaken(route, destination);
  }
  void CarrierLost() override {
    for (door::RunObserver* o : observers_) o->CarrierLost();
  }
  void IdleLimitReached() override {
    for (door::RunObserver* o : observers_) o->IdleLimitReached();
  }
  void HandOffOpened() override {
    for (door::RunObserver* o : observers_) o->HandOffOpened();
  }
  void HandOffWritten(const door::Text& line) override {
    for (door::RunObserver* o : observers_) o->HandOffWritten(line);
  }
  void ExitTaken(door::Step exit, int16_t dtr) override {
    for (door::RunObserver* o : observers_) o->ExitTaken(exit, dtr);
  }

 private:
  std::vector<door::RunObserver*> observers_;
};

}  // namespace quorvel::app
