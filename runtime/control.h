// The mechanics that change the door's flow from outside a step: checkpoints with the
// timed trap, the error route, the end of the program and the fatal report.
//
// The door's control loop runs the current step inside one try block (RunSteps does
// exactly that):
//
//   for (StepId step = first;;) {
//     try { step = run_step(step); }
//     catch (const ContinueAt& next) { step = next.step; }
//     catch (const RuntimeError& error) { step = control.TakeError(error); }
//     catch (const InternalFailure& failure) { control.TakeInternalFailure(failure); }
//   }
//
// ProgramEnd leaves the loop and is caught in main().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/waiter.h"
#include "runtime/control_flow.h"
#include "runtime/error.h"
#include "runtime/run_events.h"
#include "runtime/text.h"
#include "runtime/timed_trap.h"

namespace quorvel::rt {

class Control {
 public:
  using Hook = std::function<void()>;
  // Closes every open file; a failure is raised at `site`, the call that ends the program.
  using CloseAllHook = std::function<void(Site site)>;

  // The fatal report goes to `console`'s standard output and waits for its keys by
  // sleeping in `waiter`; the timed trap counts ticks on `clock` from now on.
  Control(const machine::MonotonicClock& clock, machine::Console& console, machine::Waiter& waiter);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // --- hooks of the end of the program -------------------------------------------------

  // The closing of every open file, run first on every way out. Replaces an earlier one.
  void SetCloseAllFiles(CloseAllHook close_all_files);
  // Something to give back at the end (terminal modes, signal dispositions, the serial
  // driver on the fatal way out). Run after the files are closed, the latest registered
  // first. A hook that throws does not keep the others from running.
  void AtEnd(Hook hook);

  // Who is told of every error taken (see RunEvents); must outlive the Control. Replaces
  // an earlier one; NoRunEvents() removes it.
  void SetRunEvents(RunEvents& events) { events_ = &events; }

  // --- timed trap ------------------------------------------------------------------------

  // Sets the trap's handler and its interval of `seconds` (see TimedTrap::Arm). Fails
  // with 5 when seconds is not from 1 to 86400, leaving the trap as it was.
  void ArmTimedTrap(int32_t seconds, TimedTrap::Handler handler, Site site);
  // Switches the trap on; the countdown starts at the full interval. Changes nothing on
  // a trap that is already on.
  void TrapOn();
  // Switches the trap off (counting stops, a firing not taken is forgotten).
  void TrapOff();

  // The call before every step: takes a firing of the trap and runs its handler when one
  // is queued, unless an error is being handled or the end has begun (firings are still
  // queued then). Passes on what the handler throws: ContinueAt from TrapReturnTo, or an
  // error, which leaves the trap held for the rest of the run.
  void Checkpoint();

  // Something run at the start of every checkpoint, before the trap is looked at (tests
  // use it to count checkpoints or to change the machine at the n-th one). Replaces an
  // earlier one; an empty function removes it.
  void SetCheckpointProbe(Hook probe);

  // What the machine does at every checkpoint, after the probe and before the trap is
  // looked at: the emulated port goes on sending and the line's carrier is kept fresh
  // (the lower layers cannot be called from here; whoever builds the machine sets it).
  // It must be cheap when there is nothing to do. Replaces an earlier one.
  void SetBetweenSteps(Hook machine_step);

  // The monotonic time the next firing falls due while the trap counts, so a wait can
  // sleep exactly until then; nothing when it does not count.
  std::optional<machine::Nanos> NextTrapFiring() const;

  const TimedTrap& Trap() const { return trap_; }

  // --- error route -----------------------------------------------------------------------

  // Makes `route` the main module's error route, replacing the one before; nothing
  // disarms. Disarming while an error is being handled makes that error fatal at once:
  // this call produces its fatal report and throws ProgramEnd, before the handling step
  // goes on. (The serial driver's module has no route of its own; its errors take this
  // one.)
  void ArmErrorRoute(std::optional<StepId> route);

  // Takes an error that abandoned a step: records its number and site; with no error
  // being handled and a route armed, sets the error-handling flag and returns the
  // route's step. Otherwise (no route, an error already being handled, or the end
  // begun) gives the fatal report of this error and throws ProgramEnd{0}.
  [[nodiscard]] StepId TakeError(const RuntimeError& error);

  // Gives the fatal report of a failure of the program's machinery (never routed) and
  // throws ProgramEnd{0}.
  [[noreturn]] void TakeInternalFailure(const InternalFailure& failure);

  // The number of the error being handled; 0 when none. After a fatal report it stays
  // the reported number.
  int16_t ErrorNumber() const { return error_number_; }
  // True from an error taken by a route until ResumeAt, and from the start of the end.
  bool HandlingError() const { return handling_error_; }
  bool Ending() const { return ending_; }
  // Where the last error was raised (for the report).
  const Site& ErrorSite() const { return error_site_; }

  // Ends the error's handling (number 0, flag cleared) and continues at `step`.
  [[noreturn]] void ResumeAt(StepId step);

  // --- end of the program ----------------------------------------------------------------

  // Ends the program: error number 0, the error-handling flag set (no trap runs from
  // here on), every file closed, the end hooks run, then ProgramEnd{0}. Callable while
  // an error is handled. An error from closing the files (a last buffer that cannot be
  // written) is passed on, raised at `site`; as the flag is set, TakeError gives its
  // fatal report.
  [[noreturn]] void EndProgram(Site site);

  // The control loop shown at the top of this file: runs `run_step` from `first`, each
  // call returning the step that follows, until ProgramEnd leaves it.
  [[noreturn]] void RunSteps(StepId first, const std::function<StepId(StepId)>& run_step);

 private:
  // The fatal report of `report` (already formatted), then the end of the program with
  // the key wait when `key_wait` and neither standard input nor output is redirected.
  [[noreturn]] void Fatal(const Text& report, bool key_wait);
  // Closes the files on the fatal way out, where a failure can no longer be reported.
  void CloseFilesQuietly();
  void RunEndHooks();

  const machine::MonotonicClock& clock_;
  machine::Console& console_;
  machine::Waiter& waiter_;

  TimedTrap trap_;

  std::optional<StepId> route_;
  int16_t error_number_ = 0;
  bool handling_error_ = false;
  bool ending_ = false;
  Site error_site_{};

  RunEvents* events_ = &NoRunEvents();
  Hook checkpoint_probe_;
  Hook between_steps_;
  CloseAllHook close_all_files_;
  std::vector<Hook> end_hooks_;
};

}  // namespace quorvel::rt
