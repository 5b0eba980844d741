// The door's end-of-run stages run in the order end_of_run.h writes, whatever way the run
// ends, and an empty stage (no run log) is skipped.
#include "app/end_of_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/control_flow.h"
#include "runtime/error.h"
#include "sim/fake_clock.h"
#include "sim/scripted_console.h"
#include "sim/simulated_waiter.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::app {
namespace {

// Ends a simulated run in four ways, with and without an internal failure and with and without a
// log stage, and checks which stages ran and in what order. Each round builds its own clock,
// console, waiter and control, so no hook or name carries over from the round before.
TEST(EndOfRun, StagesRunInTheirWrittenOrderOnEveryWayOut) {
  for (const bool fatal : {false, true}) {
    for (const bool with_log : {true, false}) {
      sim::FakeClock clock;
      sim::ScriptedConsole console(clock, {true, true});
      sim::SimulatedWaiter waiter(clock);
      rt::Control control(clock, console, waiter);
      std::vector<std::string> ran;
      // Calling stage gives a hook that appends its name when the run ends. The hook keeps only
      // the pointer, which is enough because the names are string literals.
      const auto stage = [&ran](const char* name) { return [&ran, name] { ran.emplace_back(name); }; };
      RegisterEndOfRun(control, {
          .remove_driver = stage("driver"),
          .finish_transmission = stage("transmission"),
          .finish_diagnosis = stage("diagnosis"),
          .finish_log = with_log ? stage("log") : rt::Control::Hook{},
          .restore_console = stage("console"),
          .release_sysop_lines = stage("sysop"),
      });
      // Both ways out may leave by ProgramEnd, caught here so that the comparison below is
      // reached.
      try {
        if (fatal) control.TakeInternalFailure(rt::InternalFailure(rt::InternalFailureKind::FarHeapCorrupt));
        control.EndProgram(testing::kAnySite);
      } catch (const rt::ProgramEnd&) {
      }
      std::vector<std::string> expected{"driver", "transmission", "diagnosis", "log", "console", "sysop"};
      // The empty log hook adds no name, so five are expected and "console" follows "diagnosis"
      // directly.
      if (!with_log) std::erase(expected, "log");
      EXPECT_EQ(ran, expected) << "fatal=" << fatal << " log=" << with_log;
    }
  }
}

}  // namespace
}  // namespace quorvel::app
