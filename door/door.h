// The door: one run's fixed sequence of steps, from the command line to an exit.
#pragma once

#include <cstdint>
#include <span>

#include "door/door_rules.h"
#include "door/door_state.h"
#include "door/run_observer.h"
#include "runtime/runtime.h"
#include "serial/com_driver.h"

namespace quorvel::door {

// The places the flow can continue at from elsewhere: the start, the two error routes,
// the menu, the dispatch and the two exits.
enum class Step : int {
  MainSequence,
  StartupRoute,
  MenuRoute,
  PresentMenu,
  HandOffDispatch,
  KeepLineExit,
  HangUpExit,
};

// The fixed values of the port steps and the watch.
inline constexpr int16_t kReceiveBufferSize = 4096;
inline constexpr int16_t kTransmitBufferSize = 128;
inline constexpr int16_t kDataBits = 8;
inline constexpr int16_t kStopBits = 1;
inline constexpr int32_t kCarrierWatchSeconds = 2;

class Door {
 public:
  // `command_text` is the command line as the runtime delivers it.
  Door(rt::Runtime& runtime, serial::ComDriver& com, Text command_text);

  // Runs the door from its first step. Never returns: every way out ends the program
  // (rt::ProgramEnd), the fatal report included.
  [[noreturn]] void Run();

  const DoorState& State() const { return state_; }

  // Who is told of the run's events (see RunObserver); must outlive the door. The door
  // behaves the same whoever observes it.
  void SetObserver(RunObserver& observer) { observer_ = &observer; }

  // The machine is not whole: a serial port's wiring could not be made. The run then ends
  // as a start-up failure does: once the configuration is read, "Device unavailable" is
  // raised under the start-up route, which writes the after-call command and leaves
  // through the hang-up exit, so no port is opened, nothing is shown and no key is waited
  // for. A command line that cannot be split still ends in its fatal report. Call before
  // Run().
  void StartOnIncompleteMachine() { machine_incomplete_ = true; }

 private:
  void RunStep(Step step);
  [[noreturn]] static void ContinueAt(Step step);
  void Checkpoint();

  // door_driver.cc
  void MainSequence();
  void PortSteps(const Text& rate_text);
  void ShowOpenResult();
  void ShowResultMessage(std::span<const Text> lines);
  void CarrierWatch();
  void StartupRoute();
  void MenuRoute();
  void KeepLineExit();
  void HangUpExit();
  void GiveBackPort(int16_t dtr);

  // menu.cc
  void PresentMenu();
  void ShowLine(const Text& text);
  void ReadMenu();
  void WaitForChoice();
  void PollOnce(int32_t counted);
  void SleepAndCountEmptyPolls(class ChoicePollClock& polls);
  void CountPolls(int32_t polls);

  // hand_off.cc
  void HandOffDispatch();
  void WriteHandOffFile(const Text& name, const Text& line);

  rt::Runtime& rt_;
  serial::ComDriver& com_;
  const Text command_text_;
  DoorState state_;
  RunObserver* observer_ = &NoRunObserver();
  // Set once the dispatch that the start-up route resumed at has been entered: a failure
  // from then on hangs up instead of recovering again.
  bool startup_recovery_begun_ = false;
  // Set once an exit has given the port back: the carrier watch then has nothing to watch.
  bool port_given_back_ = false;
  // Set before the run when a port's wiring could not be made (StartOnIncompleteMachine).
  bool machine_incomplete_ = false;
};

}  // namespace quorvel::door
