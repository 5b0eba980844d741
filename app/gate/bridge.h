// The bridge between the caller's line and the connection to the other board: bytes pass
// both ways until either side ends or both are silent for the idle limit. All waiting is
// one ppoll(2) over both sides, with the hang-up and window-change signals let through
// only there; what one side does not take yet waits (up to kHeldBytes, then that side's
// input is not read), so neither side is ever read faster than the other takes it. The
// other board is also not read while what is owed to it (the caller's bytes and the
// answers its telnet requests earn) waits beyond kHeldBytes, so that a board asking
// without end and reading nothing is not answered without bound. Each side's end is
// watched all along, also while that side is not read: a socket's end (POLLRDHUP, a
// reset), a terminal's or pipe's hang-up (POLLHUP).
//
// When the other board ends the call, what it sent last (held here, and still in the
// connection) goes on to the caller for as long as the caller's line takes it: the end
// waits until all is written, the line has taken nothing for kCallerStallLimit, the
// caller hangs up or a hang-up signal comes. When the caller ends it, what it typed last
// goes to the board if it goes without a wait.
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
// How long the end of a call waits for the caller's line to take a byte of what the other
// board sent last, before the rest is given up. A caller's line that is alive takes bytes
// again within a few seconds: a terminal held by its caller's XOFF for a moment, a modem
// retraining, a connection resending a lost segment (its first retries come within about
// three seconds). Ten seconds without a byte taken is a line that has stopped, and the
// caller's node stays held while the end waits, so it waits no longer.
inline constexpr machine::Nanos kCallerStallLimit = std::chrono::seconds(10);

struct BridgeSettings {
  bool telnet = true;                // the other board speaks telnet
  std::string terminal_type = "ansi";
  std::optional<machine::Nanos> idle_limit;
  bool utf8 = false;
};

struct BridgeEnd {
  GateStatus status = GateStatus::RemoteEnded;
  std::string reason;  // for standard error: what ended it, and what was not passed on
  uint64_t dropped_characters = 0;  // UTF-8 characters of the caller without a CP437 form
};

// Bridges `caller` and the connected socket `remote` (which it takes and closes) until
// the call ends, then passes on what the ending side sent last as said above. The
// connection is closed once its end is read (or given up); the caller's line is left
// open (it is the runner's too).
BridgeEnd RunBridge(const CallerLine& caller, int remote, const BridgeSettings& settings,
                    const machine::MonotonicClock& clock);

// Writes `bytes` to the caller as the bridge would (0xFF doubled on a socket), waiting up
// to `limit` for room; false when the line failed or the time ran out first.
bool SendToCaller(const CallerLine& caller, std::string_view bytes, machine::Nanos limit,
                  const machine::MonotonicClock& clock);

}  // namespace quorvel::app::gate
