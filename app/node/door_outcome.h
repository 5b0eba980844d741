// How the door's run ended, as the door itself tells it (app/door_events.h): the runner
// names a pipe for it in QUORVEL_EVENTS_FD and reads what came once the door has ended.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/door_events.h"
#include "app/node/node_status.h"
#include "host/host_path.h"

namespace quorvel::app::node {

enum class DoorOutcome : uint8_t {
  Untold,          // the door told no exit (a door that tells nothing, or one that was killed)
  KeptLine,        // it kept the line: CORREO.BAT names the caller's next system
  NoLine,          // it hung up with the after-call command: its port is wired to no line
  LoggedOff,       // it hung up with the after-call command after the caller's key
  CarrierLost,     // it hung up with the after-call command: the caller was gone
  IdleLimit,       // it hung up at the idle limit, writing nothing
  NoItem,          // it hung up writing nothing: the key's item could not be read
  StartUpFailure,  // it hung up with the after-call command: it could not take the call
  HungUp,          // it hung up for another reason (its menu could not be read, say)
  FatalReport,     // it ended in its fatal report: it left no hand-off line for the board
};

// Why a door that hung up did: an event it tells, and the outcome that event gives, in the
// order they count when it told several. A port wired to no line counts before everything
// else, since no caller was ever on it (its carrier is lost from the start), and a lost
// carrier before the rest, since the caller is gone whatever else happened; a hand-off
// written counts last, as every way out that hangs up after the caller's key writes one.
struct HangUpCause {
  std::string_view event;
  DoorOutcome outcome;
};
inline constexpr std::array<HangUpCause, 6> kHangUpCauses{{
    {door_events::kNoLine, DoorOutcome::NoLine},
    {door_events::kCarrierLost, DoorOutcome::CarrierLost},
    {door_events::kIdleLimit, DoorOutcome::IdleLimit},
    {door_events::kStartUpFailure, DoorOutcome::StartUpFailure},
    {door_events::kNoItem, DoorOutcome::NoItem},
    {door_events::kHandOffWritten, DoorOutcome::LoggedOff},
}};

// The outcome the events in `record` (one per line, as they came; a last line without its
// line end counts) tell: none without an exit, the line kept when the last exit told kept
// it, the fatal report when the last exit told was that, else the first cause of kHangUpCauses that was told (anywhere in the record), else
// HungUp. Lines the runner does not know are passed over.
DoorOutcome OutcomeOfEvents(std::string_view record);

// The status of a call whose hand-off line was carried out, the target having ended with
// `target_status` (waitpid's): the door's outcome when it hung up, else the target's end.
NodeStatus StatusOfCarriedOutCall(DoorOutcome outcome, int target_status);

// The pipe the door tells its events on. The door's end does not block, so a door is never
// held up by it; the runner reads only after the door has ended.
class DoorEventPipe {
 public:
  // Valid() is false when the pipe cannot be made (errno tells why).
  DoorEventPipe();

  bool Valid() const { return read_end_.Valid() && door_end_.Valid(); }
  // The door's end, to be left open across the door's exec (closed on exec otherwise).
  int DoorEnd() const { return door_end_.Get(); }

  // Closes the runner's copy of the door's end and gives what the door told; call once
  // nothing of the door's run is left.
  std::string Take();

 private:
  host::HostDescriptor read_end_;
  host::HostDescriptor door_end_;
};

}  // namespace quorvel::app::node
