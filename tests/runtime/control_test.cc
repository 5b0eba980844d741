/*
 * Runs small step programs under Control and checks how errors, the timed trap and the program's
 * end move control between steps. A test fills steps_ with lambdas and calls Run, which passes
 * them to RunSteps and turns the ProgramEnd that comes out into a status. Time is simulated: a due
 * trap handler runs at a checkpoint once the clock has been moved far enough. A two-second trap
 * armed at tick 0 falls due at tick 36 and then at 72, and the tick counts in the tests are chosen
 * around those numbers.
 */
#include "runtime/control.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "runtime/fatal_report.h"
#include "sim/fake_clock.h"
#include "sim/scripted_console.h"
#include "sim/simulated_waiter.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using machine::TimeOfTick;
using sim::ScriptedConsole;
using sim::SimulatedWaiter;

// The enumerators have the type StepId itself underneath, so they work as map keys and as step
// results without casts. They carry no behaviour: a test gives a step its meaning by filling
// steps_.
enum : StepId { kSequence, kMenu, kDispatch, kHangUp };

const Site kConfigSite{CodeModuleTag::Main, 0x0028};
const Site kDispatchSite{CodeModuleTag::Main, 0x005A};
const Site kSerialSite{CodeModuleTag::Serial, 0x004D};

constexpr int kMaxSteps = 1000;

// A small door: steps by number, a trap handler that counts its runs, and the control
// loop run until the program ends.
class ControlTest : public ::testing::Test {
 protected:
  // One flag redirects both sides. When it is true a fatal error does not wait for a key, so the
  // output holds the report alone.
  explicit ControlTest(bool redirected = true) : console_(clock_, {redirected, redirected}) {
    waiter_.AddSource(console_);
  }

  int Run(StepId first) {
    int steps_run = 0;
    try {
      control_.RunSteps(first, [&](StepId step) {
        // A flow that never ends would otherwise hang the test.
        if (++steps_run > kMaxSteps) throw std::runtime_error("the program does not end");
        // at() throws for a step the test did not define, where operator[] would quietly insert an
        // empty function.
        return steps_.at(step)();
      });
    } catch (const ProgramEnd& end) {
      return end.status;
    }
  }

  // The door's steps for `ticks` ticks, a checkpoint before each.
  void StepsForTicks(uint64_t ticks) {
    for (uint64_t i = 0; i < ticks; ++i) {
      // Moving one tick per pass puts a checkpoint at the very tick a trap falls due. Checkpoint
      // may not come back here: a handler that raises, or returns to another step, abandons this
      // loop.
      clock_.AdvanceTo(TimeOfTick(machine::TicksIn(clock_.Now()) + 1));
      control_.Checkpoint();
    }
  }

  // The run is counted before extra is called, because extra may leave by an exception. It is
  // captured by value since the handler is used long after this call returns.
  void ArmCountingWatch(std::function<void()> extra = {}) {
    control_.ArmTimedTrap(2, [this, extra] {
      ++watch_runs_;
      if (extra) extra();
    }, kAnySite);
    control_.TrapOn();
  }

  // control_ is built from the clock, the console and the waiter, so they must be declared before
  // it and are destroyed after it.
  sim::FakeClock clock_;
  ScriptedConsole console_;
  SimulatedWaiter waiter_{clock_};
  Control control_{clock_, console_, waiter_};
  std::map<StepId, std::function<StepId()>> steps_;
  int watch_runs_ = 0;
};

class ControlOnConsoleTest : public ControlTest {
 protected:
  ControlOnConsoleTest() : ControlTest(false) {}
};

TEST_F(ControlTest, NoHandlerRunsAfterAnErrorWhoseRouteNeverResumes) {
  // The return type is spelled out because the body has no return statement. It ends in a call
  // that does not come back, and a deduced void would not fit the function type in steps_.
  steps_[kSequence] = [this]() -> StepId {
    ArmCountingWatch();
    control_.ArmErrorRoute(kHangUp);
    StepsForTicks(40);
    Raise(Err::FileNotFound, kConfigSite);
  };
  steps_[kHangUp] = [this]() -> StepId {
    EXPECT_EQ(control_.ErrorNumber(), 53);
    // The handling lasts from tick 40 to tick 240, past the firings due at 72, 108 and later, yet
    // the count stays at the one run from tick 36.
    StepsForTicks(200);
    control_.EndProgram(kAnySite);
  };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(watch_runs_, 1);
  // Ending the program clears the number 53, although the error was never resumed.
  EXPECT_EQ(control_.ErrorNumber(), 0);
  EXPECT_EQ(console_.StandardOutput(), "");
}

TEST_F(ControlTest, AnErrorInsideTheHandlerIsRoutedAndLeavesTheTrapHeld) {
  steps_[kSequence] = [this]() -> StepId {
    // The handler runs inside the checkpoint at tick 36, so its error unwinds through
    // StepsForTicks and takes the same route as an error of the step itself.
    ArmCountingWatch([] { Raise(Err::DeviceIoError, kSerialSite); });
    control_.ArmErrorRoute(kDispatch);
    StepsForTicks(100);
    ADD_FAILURE() << "the handler's error did not abandon the step";
    return kHangUp;
  };
  steps_[kDispatch] = [this]() -> StepId {
    EXPECT_EQ(control_.ErrorNumber(), 57);
    EXPECT_TRUE(control_.HandlingError());
    control_.ResumeAt(kMenu);
  };
  steps_[kMenu] = [this]() -> StepId {
    EXPECT_FALSE(control_.HandlingError());
    StepsForTicks(200);
    control_.EndProgram(kAnySite);
  };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(watch_runs_, 1);
  // The handler never finished, so the trap stays held. ResumeAt ends the error handling but does
  // not release it, which is why 200 more ticks in kMenu add no run.
  EXPECT_TRUE(control_.Trap().IsHeld());
}

TEST_F(ControlTest, ResumeAtEndsTheHandlingAndADueTrapRunsAtTheNextCheckpoint) {
  steps_[kSequence] = [this]() -> StepId {
    ArmCountingWatch();
    control_.ArmErrorRoute(kDispatch);
    // The error comes at tick 10, before the first firing. The handling step then runs on to tick
    // 50.
    StepsForTicks(10);
    Raise(Err::FileNotFound, kConfigSite);
  };
  steps_[kDispatch] = [this]() -> StepId {
    StepsForTicks(40);  // the firing at 36 is queued, not run
    EXPECT_EQ(watch_runs_, 0);
    control_.ResumeAt(kMenu);
  };
  steps_[kMenu] = [this]() -> StepId {
    EXPECT_EQ(control_.ErrorNumber(), 0);
    // This is the first checkpoint after the resume, still at tick 50, and it runs the firing left
    // over from tick 36.
    control_.Checkpoint();
    EXPECT_EQ(watch_runs_, 1);
    control_.EndProgram(kAnySite);
  };
  EXPECT_EQ(Run(kSequence), 0);
}

TEST_F(ControlTest, TrapReturnToContinuesAtItsStep) {
  steps_[kSequence] = [this]() -> StepId {
    // TrapReturnTo abandons both the handler and the interrupted step. Unlike an error in the
    // handler it also releases the trap.
    ArmCountingWatch([] { TrapReturnTo(kDispatch); });
    StepsForTicks(36);
    ADD_FAILURE() << "the interrupted step went on";
    return kHangUp;
  };
  steps_[kDispatch] = [this]() -> StepId { control_.EndProgram(kAnySite); };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(watch_runs_, 1);
  EXPECT_FALSE(control_.Trap().IsHeld());
}

TEST_F(ControlTest, ASecondErrorWhileHandlingIsFatalWithTheSecondsReport) {
  steps_[kSequence] = [this]() -> StepId {
    control_.ArmErrorRoute(kDispatch);
    Raise(Err::FileNotFound, kConfigSite);
  };
  // The route is still armed but is not taken a second time. The report names 55 and this site,
  // not the 53 being handled.
  steps_[kDispatch] = []() -> StepId { Raise(Err::FileAlreadyOpen, kDispatchSite); };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(console_.StandardOutput(), ErrorReportBytes(55, kDispatchSite));
  EXPECT_EQ(control_.ErrorNumber(), 55);
}

TEST_F(ControlTest, AnErrorWithNoRouteIsFatal) {
  steps_[kSequence] = []() -> StepId { Raise(Err::IllegalFunctionCall, kConfigSite); };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(console_.StandardOutput(), ErrorReportBytes(5, kConfigSite));
  EXPECT_EQ(control_.ErrorNumber(), 5);
}

TEST_F(ControlTest, DisarmingWhileHandlingIsFatalBeforeTheStepGoesOn) {
  bool went_on = false;
  steps_[kSequence] = [this]() -> StepId {
    control_.ArmErrorRoute(kDispatch);
    Raise(Err::InputPastEndOfFile, kConfigSite);
  };
  steps_[kDispatch] = [&]() -> StepId {
    // Disarming during handling makes the handled error itself fatal, so the report shows 62 at
    // the site where it was raised.
    control_.ArmErrorRoute(std::nullopt);
    went_on = true;
    control_.EndProgram(kAnySite);
  };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(console_.StandardOutput(), ErrorReportBytes(62, kConfigSite));
}

TEST_F(ControlTest, ASerialDriverErrorTakesTheMainRouteAndReportsAsTheDriversModule) {
  steps_[kSequence] = [this]() -> StepId {
    control_.ArmErrorRoute(kDispatch);
    Raise(Err::OutOfMemory, kSerialSite);
  };
  steps_[kDispatch] = [this]() -> StepId {
    EXPECT_EQ(control_.ErrorNumber(), 7);
    // Raising again while handling makes the error fatal, which brings the driver module's form of
    // the report to the output.
    Raise(Err::OutOfMemory, kSerialSite);
  };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(console_.StandardOutput(), "\r\nOut of memory in module COMPORT  at address 2000:004D\r\n");
}

TEST_F(ControlOnConsoleTest, EndProgramWhileHandlingEndsWithStatus0AndNoKeyWait) {
  steps_[kSequence] = [this]() -> StepId {
    control_.ArmErrorRoute(kHangUp);
    Raise(Err::BadFileName, kConfigSite);
  };
  steps_[kHangUp] = [this]() -> StepId { control_.EndProgram(kAnySite); };
  EXPECT_EQ(Run(kSequence), 0);
  EXPECT_EQ(console_.StandardOutput(), "");
  EXPECT_EQ(waiter_.WaitCount(), 0);
  EXPECT_EQ(control_.ErrorNumber(), 0);
  // The error number is back at 0, but the handling state stays set because no resume took place.
  EXPECT_TRUE(control_.HandlingError());
}

TEST_F(ControlTest, EveryWayOutClosesTheFilesFirstThenRunsTheHooksLatestFirst) {
  struct Case {
    const char* name;
    std::function<StepId(Control&)> step;
  };
  const Case cases[] = {
      {"end of program", [](Control& control) -> StepId { control.EndProgram(kAnySite); }},
      {"fatal error", [](Control&) -> StepId { Raise(Err::DiskFull, kDispatchSite); }},
      {"internal failure", [](Control&) -> StepId { RaiseInternal(InternalFailureKind::FarHeapCorrupt, kAnySite); }},
  };
  for (const Case& c : cases) {
    sim::FakeClock clock;
    ScriptedConsole console(clock, {true, true});
    SimulatedWaiter waiter(clock);
    Control control(clock, console, waiter);
    std::vector<std::string> log;
    control.AtEnd([&] { log.push_back("terminal"); });
    control.AtEnd([&] {
      // The failing hook sits in the middle of the order, so "terminal" after it in the log shows
      // that one bad hook does not stop the others.
      log.push_back("serial");
      throw std::runtime_error("a hook that fails");
    });
    // Set between two AtEnd calls, to show that the files come first wherever this call stands
    // among them.
    control.SetCloseAllFiles([&](Site) { log.push_back("files"); });
    control.AtEnd([&] { log.push_back("signals"); });
    try {
      control.RunSteps(kSequence, [&](StepId) { return c.step(control); });
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 0) << c.name;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"files", "signals", "serial", "terminal"})) << c.name;
  }
}

TEST_F(ControlTest, AFileThatCannotBeClosedAtTheEndIsReported) {
  int closes = 0;
  std::vector<std::string> log;
  control_.SetCloseAllFiles([&](Site site) {
    // Only the first attempt fails. The fatal way out closes the files once more, which makes the
    // count 2.
    if (++closes == 1) Raise(Err::DiskFull, site);
  });
  control_.AtEnd([&] { log.push_back("hook"); });
  steps_[kSequence] = [this]() -> StepId {
    // kHangUp has no step here, so the test also shows that an error from the closing goes to the
    // report and not to the armed route.
    control_.ArmErrorRoute(kHangUp);
    control_.EndProgram(kDispatchSite);
  };
  EXPECT_EQ(Run(kSequence), 0);
  // Reported at the call that ended the program.
  EXPECT_EQ(console_.StandardOutput(), ErrorReportBytes(61, kDispatchSite));
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"hook"}));
}

TEST_F(ControlTest, ArmTimedTrapRefusesOutOfRangeSecondsWithTheCallersSite) {
  try {
    // Called outside RunSteps, so no route takes the error and the test can read its number and
    // site directly.
    control_.ArmTimedTrap(0, [] {}, kConfigSite);
    ADD_FAILURE() << "0 seconds accepted";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, 5);
    EXPECT_EQ(error.site, kConfigSite);
  }
  EXPECT_FALSE(control_.Trap().IsOn());
}

TEST_F(ControlTest, NextTrapFiringLetsAWaitSleepUntilTheWatchIsDue) {
  ArmCountingWatch();
  ASSERT_EQ(control_.NextTrapFiring(), TimeOfTick(36));
  clock_.AdvanceTo(*control_.NextTrapFiring());
  control_.Checkpoint();
  EXPECT_EQ(watch_runs_, 1);
  // The next firing is 36 ticks after the last one, 36 + 36 = 72.
  EXPECT_EQ(control_.NextTrapFiring(), TimeOfTick(72));
}

}  // namespace
}  // namespace quorvel::rt
