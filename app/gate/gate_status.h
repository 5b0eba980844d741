// The gateway's exit statuses: one for each way a call through it ends, each with the words
// that --help and the manual give it. The one table they are written in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/status_table.h"

namespace quorvel::app::gate {

enum class GateStatus : uint8_t {
  RemoteEnded = 0,         // the other board closed the connection
  CallerHungUp = 1,        // the caller's line ended, or SIGHUP or SIGTERM came
  BadCommandLine = 2,      // nothing was done
  Idle = 3,                // --idle seconds without a byte either way
  NoAnswer = 4,            // the other board did not answer within --timeout
  Refused = 5,             // it refused the connection, or cannot be reached
  NotFound = 6,            // its name has no address
  RemoteLost = 7,          // the connection broke (a reset, an error) during the call
  CallerLineUnusable = 8,  // standard input or output is not open
};

using GateStatusMeaning = StatusMeaning<GateStatus>;

inline constexpr std::array<GateStatusMeaning, 9> kGateStatusMeanings = {{
    {GateStatus::RemoteEnded, "the other board ended the call (closed the connection)"},
    {GateStatus::CallerHungUp, "the caller hung up (end of the line, a failed write, SIGHUP or SIGTERM)"},
    {GateStatus::BadCommandLine, "the command line is wrong; nothing was done"},
    {GateStatus::Idle, "no byte either way for --idle seconds"},
    {GateStatus::NoAnswer, "the other board did not answer within --timeout (the caller got --busy)"},
    {GateStatus::Refused, "the other board refused the connection or cannot be reached (the caller got --busy)"},
    {GateStatus::NotFound, "the other board's name has no address (the caller got --busy)"},
    {GateStatus::RemoteLost, "the connection to the other board broke during the call"},
    {GateStatus::CallerLineUnusable, "standard input or output (the caller's line) is not open"},
}};
static_assert(EveryStatusInOrder(kGateStatusMeanings),
              "kGateStatusMeanings lists every status once, in the order of their numbers");

constexpr int ExitCode(GateStatus status) { return static_cast<int>(status); }

}  // namespace quorvel::app::gate
