#include "runtime/control.h"

#include <exception>
#include <utility>

#include "runtime/fatal_report.h"

namespace quorvel::rt {
namespace {

constexpr int kExitStatus = 0;
// Each failing close-all call has closed at least the file that failed, so this many
// calls close every channel that can be open.
constexpr int kMaxCloseAttempts = 255;

}  // namespace

Control::Control(const machine::MonotonicClock& clock, machine::Console& console, machine::Waiter& waiter)
    : clock_(clock), console_(console), waiter_(waiter), trap_(clock) {}

void Control::SetCloseAllFiles(CloseAllHook close_all_files) { close_all_files_ = std::move(close_all_files); }

void Control::AtEnd(Hook hook) { end_hooks_.push_back(std::move(hook)); }

void Control::ArmTimedTrap(int32_t seconds, TimedTrap::Handler handler, Site site) {
  trap_.Arm(seconds, std::move(handler), site);
}

void Control::TrapOn() { trap_.On(); }

void Control::TrapOff() { trap_.Off(); }

void Control::SetCheckpointProbe(Hook probe) { checkpoint_probe_ = std::move(probe); }

void Control::SetBetweenSteps(Hook machine_step) { between_steps_ = std::move(machine_step); }

void Control::Checkpoint() {
  if (checkpoint_probe_) checkpoint_probe_();
  if (between_steps_) between_steps_();
  trap_.Checkpoint(!handling_error_);
}

std::optional<machine::Nanos> Control::NextTrapFiring() const { return trap_.NextFiring(); }

void Control::ArmErrorRoute(std::optional<StepId> route) {
  route_ = route;
  // "At once": the handling step does not go on past this call.
  if (!route_ && handling_error_ && !ending_) Fatal(ErrorReportBytes(error_number_, error_site_), true);
}

StepId Control::TakeError(const RuntimeError& error) {
  error_number_ = error.number;
  error_site_ = error.site;
  if (handling_error_ || !route_) {
    events_->ErrorTaken(error, std::nullopt);
    Fatal(ErrorReportBytes(error.number, error.site), true);
  }
  events_->ErrorTaken(error, route_);
  handling_error_ = true;
  return *route_;
}

void Control::TakeInternalFailure(const InternalFailure& failure) {
  events_->InternalFailureTaken(failure);
  Fatal(InternalFailureReportBytes(failure), !failure.startup_class());
}

void Control::ResumeAt(StepId step) {
  error_number_ = 0;
  handling_error_ = false;
  throw ContinueAt{step};
}

void Control::EndProgram(Site site) {
  error_number_ = 0;
  handling_error_ = true;
  ending_ = true;
  if (close_all_files_) close_all_files_(site);
  RunEndHooks();
  throw ProgramEnd{kExitStatus};
}

void Control::Fatal(const Text& report, bool key_wait) {
  handling_error_ = true;
  ending_ = true;
  console_.WriteStandardOutput(report);
  CloseFilesQuietly();
  if (key_wait && !console_.InputRedirected() && !console_.OutputRedirected()) {
    HitAnyKeyToReturn(console_, waiter_, clock_);
  }
  RunEndHooks();
  throw ProgramEnd{kExitStatus};
}

void Control::CloseFilesQuietly() {
  if (!close_all_files_) return;
  for (int attempt = 0; attempt < kMaxCloseAttempts; ++attempt) {
    try {
      close_all_files_(Site{});  // a failure is dropped below: no site is reported
      return;
    } catch (const RuntimeError&) {
      // The report already names the error that ends the run; the next call goes on
      // with the files still open.
    }
  }
}

void Control::RunEndHooks() {
  // Taken out first so a hook that ends up here again cannot run twice.
  std::vector<Hook> hooks = std::exchange(end_hooks_, {});
  for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) {
    try {
      (*hook)();
    } catch (const std::exception&) {
      // Whatever one hook failed to give back, the others still give back theirs.
    } catch (const InternalFailure&) {
    }
  }
}

void Control::RunSteps(StepId first, const std::function<StepId(StepId)>& run_step) {
  StepId step = first;
  for (;;) {
    try {
      step = run_step(step);
    } catch (const ContinueAt& next) {
      step = next.step;
    } catch (const RuntimeError& error) {
      step = TakeError(error);
    } catch (const InternalFailure& failure) {
      TakeInternalFailure(failure);
    }
  }
}

}  // namespace quorvel::rt
