#include "runtime/fatal_report.h"

#include "machine/ascii.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;
namespace {

constexpr unsigned kHexDigitsPerHalf = 4;
constexpr unsigned kBitsPerHexDigit = 4;
constexpr unsigned kHexDigitMask = 0xF;

void AppendHex16(Text& out, uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (unsigned digit = kHexDigitsPerHalf; digit-- > 0;) {
    out += kDigits[(static_cast<unsigned>(value) >> (digit * kBitsPerHexDigit)) & kHexDigitMask];
  }
}

}  // namespace

const CodeModule& ModuleOfSite(const Site& site) {
  return site.module == CodeModuleTag::Serial ? kSerialModule : kMainModule;
}

Text CodeAddressText(const Site& site) {
  Text address;
  AppendHex16(address, ModuleOfSite(site).segment);
  address += ':';
  AppendHex16(address, site.offset);
  return address;
}

Text FatalReportBytes(std::string_view message, const std::optional<Site>& place) {
  Text report(ascii::kCrLf);
  report += message;
  if (place) {
    const CodeModule& module = ModuleOfSite(*place);
    report += " in ";
    // "line " stands before the table is searched; the main module's table is empty, so
    // no entry lies below any address.
    if (module.has_line_table) report += "line No line number in ";
    report += "module ";
    report += module.name;
    report += " at address ";
    report += CodeAddressText(*place);
  }
  report += ascii::kCrLf;
  return report;
}

Text ErrorReportBytes(int number, const Site& site) { return FatalReportBytes(ErrorMessage(number), site); }

Text InternalFailureReportBytes(const InternalFailure& failure) {
  if (failure.startup_class()) return FatalReportBytes(failure.text(), std::nullopt);
  return FatalReportBytes(failure.text(), failure.site);
}

void HitAnyKeyToReturn(machine::Console& console, machine::Waiter& waiter,
                       const machine::MonotonicClock& clock) {
  console.WriteStandardOutput(ascii::kCrLf);
  console.WriteStandardOutput(kHitAnyKey);

  // The pause, then every key typed before dropped. Keys waiting would wake the waiter
  // again and again, so each wake drops them at once; the drop after the last wake is
  // the one that follows the pause.
  const machine::Nanos pause_end = clock.Now() + kKeyWaitPause;
  do {
    waiter.SleepUntil(pause_end);
    console.DiscardKeys();
  } while (clock.Now() < pause_end);

  for (;;) {
    const std::optional<machine::Key> key = console.TakeKey();
    if (key && key->kind != machine::Key::Kind::Unmapped) break;
    if (!key) waiter.SleepUntil(machine::kNoDeadline);
  }
  console.WriteStandardOutput(ascii::kCrLf);
}

}  // namespace quorvel::rt
