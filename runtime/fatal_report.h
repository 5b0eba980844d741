// The fatal run-time error report: its bytes, and the wait for a key that follows it on
// the console. The sequence around it (files closed, end hooks, the end of the program)
// belongs to Control.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/waiter.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::rt {

// A module of the program's code as the report names it.
struct CodeModule {
  std::string_view name;  // eight characters, blank-padded
  uint16_t segment;       // the fixed segment of the module's code addresses
  bool has_line_table;    // the main module's table has no entries
};

inline constexpr CodeModule kMainModule{"QUORVEL ", 0x1000, true};
inline constexpr CodeModule kSerialModule{"COMPORT ", 0x2000, false};

static_assert(kMainModule.name.size() == 8 && kSerialModule.name.size() == 8);

// The module whose code holds `site`, as its tag names it.
const CodeModule& ModuleOfSite(const Site& site);

// The code address of `site` as "SSSS:OOOO" in upper-case hexadecimal: the module's
// segment and the site's offset from its module's table of raising sites.
Text CodeAddressText(const Site& site);

// The report's bytes: CR LF, the message, the place when `place` is given, CR LF. The
// place reads " in line No line number in module QUORVEL  at address SSSS:OOOO" for the
// main module and " in module COMPORT  at address SSSS:OOOO" for the serial driver's.
Text FatalReportBytes(std::string_view message, const std::optional<Site>& place);

// The report of a numbered error raised at `site` ("Unprintable error" for a number
// without a message).
Text ErrorReportBytes(int number, const Site& site);

// The report of an internal failure: the start-up class without a place.
Text InternalFailureReportBytes(const InternalFailure& failure);

inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The pause before typed keys are dropped, so a key still held down is not taken.
inline constexpr machine::Nanos kKeyWaitPause = std::chrono::milliseconds(200);

// CR LF and "Hit any key to return to system" through standard output, a pause, every
// key typed before dropped, a wait for one key (not echoed; unmapped keys are not keys),
// CR LF. Every wait sleeps in `waiter`.
void HitAnyKeyToReturn(machine::Console& console, machine::Waiter& waiter,
                       const machine::MonotonicClock& clock);

}  // namespace quorvel::rt
