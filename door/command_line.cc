/*
 * Splits the command text into its rate, port, third and rest fields and reads the numbers in
 * them. SplitCommandLine lets a runtime error from a cut reach its caller, while CommandLineSplits
 * and PortOfCommandLine go through SplitOrNothing, which turns that error into an empty result.
 */
#include "door/command_line.h"

#include <optional>

#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {
namespace {

// The fields of a command text the door splits; nothing for one it fails on.
std::optional<CommandArgs> SplitOrNothing(const Text& command_text) {
  try {
    CommandArgs args;
    SplitCommandLine(command_text, args);
    return args;
  } catch (const rt::RuntimeError&) {
    return std::nullopt;
  }
}

}  // namespace

void SplitCommandLine(const Text& command_text, CommandArgs& args) {
  // Positions count from 1: a rate of four characters puts the separator at p = 5, so the rate is
  // the first 4 and the rest starts at 6.
  const int p = rt::FindText(command_text, kFieldSeparator);
  args.RateArg = rt::LeftText(command_text, p - 1, site::kCutRateField);
  const Text rest1 = rt::MidText(command_text, p + 1, rt::kToTheEnd, site::kCutAfterRate);
  args.PortArg = rt::LeftText(rest1, 1, site::kCutPortField);
  const int q = rt::FindText(rest1, kFieldSeparator);
  const Text rest2 = rt::MidText(rest1, q + 1, rt::kToTheEnd, site::kCutAfterPort);
  const int r = rt::FindText(rest2, kFieldSeparator);
  args.ThirdArg = rt::LeftText(rest2, r - 1, site::kCutThirdField);
  args.RestArg = rt::MidText(rest2, r + 1, rt::kToTheEnd, site::kCutRestField);
}

int16_t PortNumberFromArg(const Text& port_arg) {
  return rt::FloorToInt16(rt::TextValue(port_arg, site::kPortNumberValue), site::kPortNumberFloor);
}

bool CommandLineSplits(const Text& command_text) { return SplitOrNothing(command_text).has_value(); }

// Gives 0 for a text that does not split. The number is read outside the catch, so an error raised
// there would still reach the caller.
int16_t PortOfCommandLine(const Text& command_text) {
  const std::optional<CommandArgs> args = SplitOrNothing(command_text);
  return args ? PortNumberFromArg(args->PortArg) : int16_t{0};
}

int32_t RateFromText(const Text& rate_text) {
  return rt::RoundToInt32(rt::TextValue(rate_text, site::kRateValue), site::kRateRound);
}

}  // namespace quorvel::door
