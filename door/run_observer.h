// What the door tells an observer of its run (a run log, say): the part of the run it is
// in, the port's result, a line cut short by a stalled transmission, routes, carrier loss,
// the idle limit, the hand-off file and the exit. The door calls it and never waits on it;
// the default observer does nothing, so a run without one pays a virtual call per event (a
// handful per run) and nothing else.
#pragma once

#include <cstdint>

#include "door/door_state.h"

namespace quorvel::door {

enum class Step : int;

// The parts of a run, in the order a run passes them.
enum class RunPhase : uint8_t {
  SplittingCommandLine,
  ReadingConfiguration,
  PortSteps,
  Welcome,
  ReadingMenu,
  ChoiceWait,
  Dispatch,
  KeepLineExit,
  HangUpExit,
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The run enters `phase` (entered again each time the flow comes back to it).
  virtual void PhaseEntered(RunPhase /*phase*/) {}
  // The port steps opened the port: the port number, the line rate set and ComOpen's
  // result code.
  virtual void PortOpened(int16_t /*port*/, int32_t /*rate*/, int16_t /*result*/) {}
  // Sending `line` to the caller gave up: no byte left the full transmit buffer for the
  // driver's bound (serial::kSendStallLimit), so the rest of the line was dropped, and so
  // is every line after it until a byte leaves.
  virtual void TransmitStalled(const Text& /*line*/) {}
  // An error route sends the run on to `destination`.
  virtual void RouteTaken(Step /*route*/, Step /*destination*/) {}
  // The carrier watch found no carrier and sends the run to the dispatch.
  virtual void CarrierLost() {}
  // The choice wait reached its idle limit.
  virtual void IdleLimitReached() {}
  // CORREO.BAT was opened for writing (created or about to be emptied).
  virtual void HandOffOpened() {}
  // CORREO.BAT was written with `line` and closed.
  virtual void HandOffWritten(const Text& /*line*/) {}
  // An exit begins: DTR set to `dtr` (1 raised, 0 dropped), then the port given back.
  virtual void ExitTaken(Step /*exit*/, int16_t /*dtr*/) {}
};

// The observer that does nothing; the one every Door starts with.
inline RunObserver& NoRunObserver() {
  static RunObserver none;
  return none;
}

// The name of a phase as a log shows it ("reading QUORVEL.CFG").
const char* RunPhaseName(RunPhase phase);
// The name of a step as a log shows it ("HandOffDispatch").
const char* StepName(Step step);

}  // namespace quorvel::door
