/*
 * Pins the exact bytes of fatal reports and the order of events on the fatal way out. The first
 * two tests compare report text alone. The others raise a failure inside RunSteps through
 * FatalRun, on a console with keys scripted at fixed times, and then look at the output, the
 * clock, the keys left and the number of waits. With neither side redirected, the files are closed
 * before any waiting, keys typed before or during the pause are dropped, and the next real key
 * ends the program.
 */
#include "runtime/fatal_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/control.h"
#include "sim/fake_clock.h"
#include "sim/scripted_console.h"
#include "sim/simulated_waiter.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using std::chrono::milliseconds;
using sim::ScriptedConsole;
using sim::SimulatedWaiter;

// The prompt opens with CR LF although the report already ends with one, so a blank line stands
// between them.
constexpr const char* kHitAnyKeyBytes = "\r\nHit any key to return to system\r\n";

// The number selects the message and the module tag selects the form of the place. The offset is
// shown as four upper-case hex digits, so 0 gives 0000 and 0x012C gives 012C.
TEST(FatalReportBytesTest, MessageAndPlaceByModule) {
  struct Case {
    int number;
    Site site;
    const char* bytes;
  };
  constexpr CodeModuleTag kMain = CodeModuleTag::Main;
  constexpr CodeModuleTag kSerial = CodeModuleTag::Serial;
  const Case cases[] = {
      // the main module: an empty line table, so "No line number"
      {5, {kMain, 0x002A},
       "\r\nIllegal function call in line No line number in module QUORVEL  at address 1000:002A\r\n"},
      {76, {kMain, 0xBEEF}, "\r\nPath not found in line No line number in module QUORVEL  at address 1000:BEEF\r\n"},
      {53, {kMain, 0}, "\r\nFile not found in line No line number in module QUORVEL  at address 1000:0000\r\n"},
      // the serial driver's module: no line table
      {7, {kSerial, 0x012C}, "\r\nOut of memory in module COMPORT  at address 2000:012C\r\n"},
      {7, {kSerial, 0xFFFF}, "\r\nOut of memory in module COMPORT  at address 2000:FFFF\r\n"},
      // numbers without a message
      {0, {kMain, 1}, "\r\nUnprintable error in line No line number in module QUORVEL  at address 1000:0001\r\n"},
      {99, {kSerial, 1}, "\r\nUnprintable error in module COMPORT  at address 2000:0001\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorReportBytes(c.number, c.site), c.bytes) << "number=" << c.number << " offset=" << c.site.offset;
  }
}

// The kinds fall into two groups: two name the place as numbered errors do, the other five drop
// it. "Out of memory" stands alone here, while error 7 prints the same words with a place.
TEST(FatalReportBytesTest, InternalFailuresOfTheStartUpClassShowTheTextAlone) {
  struct Case {
    InternalFailureKind kind;
    const char* bytes;
  };
  // All rows use this one site, so a missing place can only come from the kind.
  const Site site{CodeModuleTag::Main, 9};
  const Case cases[] = {
      {InternalFailureKind::StringSpaceCorrupt,
       "\r\nString space corrupt in line No line number in module QUORVEL  at address 1000:0009\r\n"},
      {InternalFailureKind::OutOfStackSpace,
       "\r\nOut of stack space in line No line number in module QUORVEL  at address 1000:0009\r\n"},
      {InternalFailureKind::RequiresNewerDos, "\r\nRequires DOS 2.10 or later\r\n"},
      {InternalFailureKind::RunTimeInitialization, "\r\nError during run-time initialization\r\n"},
      {InternalFailureKind::NoMemoryAtStart, "\r\nOut of memory\r\n"},
      {InternalFailureKind::DosMemoryArenaDamaged, "\r\nDOS memory-arena error\r\n"},
      {InternalFailureKind::FarHeapCorrupt, "\r\nFar heap corrupt\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InternalFailureReportBytes(InternalFailure(c.kind, site)), c.bytes) << c.bytes;
  }
}

// The whole fatal way out on a console whose redirection the case chooses. A key typed
// before the report (at 0) must be dropped; the key that ends the wait comes at 5 s.
struct FatalRun {
  sim::FakeClock clock;
  ScriptedConsole console;
  SimulatedWaiter waiter{clock};
  Control control{clock, console, waiter};
  // No test expects -1, so a run that never reaches ProgramEnd cannot pass for status 0.
  int status = -1;

  // The parameters take output first, while the console takes input first, so the two are swapped
  // here on purpose.
  FatalRun(bool output_redirected, bool input_redirected) : console(clock, {input_redirected, output_redirected}) {
    waiter.AddSource(console);
    console.AddKeyAt(machine::Nanos(0), {machine::Key::Kind::Character, 'x'});
    console.AddKeyAt(milliseconds(100), {machine::Key::Kind::Character, 'y'});  // during the pause
    console.AddKeyAt(milliseconds(5000), {machine::Key::Kind::Unmapped, 0});  // not a key
    // A key without a character, F1 here, is enough to end the wait.
    console.AddKeyAt(milliseconds(6000), {machine::Key::Kind::NoCharacter, 59});
    console.AddKeyAt(milliseconds(7000), {machine::Key::Kind::Character, 'z'});  // left alone
  }
  // The callable must raise. The return after it only satisfies the lambda's result type.
  template <typename Fail>
  void Run(Fail fail) {
    try {
      control.RunSteps(0, [&](StepId) -> StepId {
        fail();
        return 0;
      });
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
  }
};

TEST(FatalReportTest, TheKeyWaitComesOnlyWhenNeitherSideIsRedirected) {
  struct Case {
    bool output_redirected;
    bool input_redirected;
    bool key_wait;
  };
  const Case cases[] = {
      {false, false, true},
      {true, false, false},
      {false, true, false},
      {true, true, false},
  };
  const Site site{CodeModuleTag::Main, 0x0011};
  const std::string report =
      "\r\nIllegal function call in line No line number in module QUORVEL  at address 1000:0011\r\n";
  for (const Case& c : cases) {
    FatalRun run(c.output_redirected, c.input_redirected);
    bool files_closed_before_wait = false;
    // The flag starts false, so files that are never closed fail the check just as files closed
    // after a wait do.
    run.control.SetCloseAllFiles([&](Site) { files_closed_before_wait = run.waiter.WaitCount() == 0; });
    run.Run([&] { Raise(Err::IllegalFunctionCall, site); });
    const std::string where = "output_redirected=" + std::to_string(c.output_redirected) +
                              " input_redirected=" + std::to_string(c.input_redirected);
    EXPECT_EQ(run.status, 0) << where;
    // A fatal error leaves its number in place, whereas EndProgram resets it to 0.
    EXPECT_EQ(run.control.ErrorNumber(), 5) << where;
    EXPECT_TRUE(files_closed_before_wait) << where;
    if (c.key_wait) {
      EXPECT_EQ(run.console.StandardOutput(), report + kHitAnyKeyBytes) << where;
      EXPECT_EQ(run.clock.Now(), milliseconds(6000)) << "the wait must end with the F1 key, " << where;
      // The keys at 0, 100, 5000 and 6000 ms are used up, which leaves the one at 7000 ms.
      EXPECT_EQ(run.console.KeysLeft(), 1u) << where;
    } else {
      EXPECT_EQ(run.console.StandardOutput(), report) << where;
      EXPECT_EQ(run.waiter.WaitCount(), 0) << where;
      // Without a key wait the console's keys are not touched, not even the one typed at 0.
      EXPECT_EQ(run.console.KeysLeft(), 5u) << where;
    }
  }
}

TEST(FatalReportTest, ThePauseSleepsRatherThanSpins) {
  FatalRun run(false, false);
  run.Run([] { Raise(Err::DeviceTimeout, kAnySite); });
  // The pause: one wake for the key at 100 ms, one to its end; the wait: one wake per key.
  EXPECT_LE(run.waiter.WaitCount(), 12);
  EXPECT_GE(run.clock.Now(), kKeyWaitPause);
}

// The kinds that print no place also skip the pause and the wait, so the waiter is not used at
// all.
TEST(FatalReportTest, AStartUpFailureHasNoKeyWaitEvenOnTheConsole) {
  FatalRun run(false, false);
  run.Run([] { RaiseInternal(InternalFailureKind::RunTimeInitialization, kAnySite); });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console.StandardOutput(), "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(run.waiter.WaitCount(), 0);
}

// An internal failure that names its place ends like a numbered error, with the prompt after the
// report.
TEST(FatalReportTest, OtherInternalFailuresWaitForAKeyOnTheConsole) {
  FatalRun run(false, false);
  run.Run([] { RaiseInternal(InternalFailureKind::OutOfStackSpace, Site{CodeModuleTag::Main, 0x001F}); });
  EXPECT_EQ(run.console.StandardOutput(),
            std::string("\r\nOut of stack space in line No line number in module QUORVEL  at address 1000:001F\r\n") +
                kHitAnyKeyBytes);
}

}  // namespace
}  // namespace quorvel::rt
