// The bridge between the caller's line and the connection to the other board: bytes pass
// both ways until either side ends or both are silent for the idle limit. All waiting is
// one ppoll(2) over both sides, with the hang-up and window-change signals let through
// only there; what one side does not take yet waits (up to kHeldBytes, then that side's
// input is not read), so neither side is ever read faster than the other takes it.
//
// The other board's side speaks telnet as its client (the project's codec) unless it is
// raw. A caller on a socket is on the board's telnet session: its commands are dropped
// and its line ends made one CR, and 0xFF is doubled toward it (the codec's passive
// role); a caller on a terminal or pipe gets and gives plain bytes. With UTF-8 the caller's
// terminal speaks UTF-8 and the other board the PC character set: each side's bytes are
// turned into the other's (the one CP437 table), a character without a CP437 form
// dropped and counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/gate/caller_line.h"
#include "app/gate/gate_status.h"
#include "host/lines/telnet_codec.h"
#include "host/lines/utf8_cp437.h"
#include "machine/clock.h"

namespace quorvel::app::gate {

// What the side that is read waits for the other side to take before it is read again.
inline constexpr std::size_t kHeldBytes = 65536;
// How long the end of a call waits for what one side sent to reach the other.
inline constexpr machine::Nanos kEndDrainLimit = std::chrono::seconds(1);

struct BridgeSettings {
  bool telnet = true;                // the other board speaks telnet
  std::string terminal_type = "ansi";
  std::optional<machine::Nanos> idle_limit;
  bool utf8 = false;
};

struct BridgeEnd {
  GateStatus status = GateStatus::RemoteEnded;
  std::string reason;  // for standard error: what ended it
  uint64_t dropped_characters = 0;  // UTF-8 characters of the caller without a CP437 form
};

// Bridges `caller` and the connected socket `remote` (which it takes and closes) until
// the call ends; the side that did not end is closed within kEndDrainLimit. The caller's
// line is left open (it is the runner's too).
BridgeEnd RunBridge(const CallerLine& caller, int remote, const BridgeSettings& settings,
                    const machine::MonotonicClock& clock);

// Writes `bytes` to the caller as the bridge would (0xFF doubled on a socket), waiting up
// to `limit` for room; false when the line failed or the time ran out first.
bool SendToCaller(const CallerLine& caller, std::string_view bytes, machine::Nanos limit,
                  const machine::MonotonicClock& clock);

}  // namespace quorvel::app::gate
