// The caller's line for a node's run, from the binding of the door's port (the drop file's,
// --line, or the setting QUORVEL_COMn): what the door is given and what the hand-off target
// then runs on.
//   unset            the door gets "stdio"; the target the runner's standard input and output
//   stdio            the same
//   fd:N[,raw]       passed on unchanged once descriptor N proves a connected socket the
//                    board passed, not the runner's standard error (callers_descriptor.h);
//                    the target gets descriptor N as its standard input and output (and
//                    still as N)
//   connect:HOST:PORT[,raw]
//                    the runner connects to the board as the door would (the door's
//                    endpoint syntax, within 5 s) and hands the connection
//                    to the door as fd:K[,raw]; the target gets the same connection, so the
//                    board sees one connection for the whole call
//   anything else    passed on unchanged (the door's own lines: tty:, listen:, local, none);
//                    the target gets the runner's standard input and output
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/host_path.h"

namespace quorvel::app::node {

struct CallerLine {
  std::string setting_name;                       // QUORVEL_COMn of the door's port, or empty
  std::optional<std::string> setting;             // the value the door gets; nothing: left as it is
  int descriptor = -1;                            // the target's standard input and output; -1: the runner's
  host::HostDescriptor connection;             // the connection made for connect:, kept for the target
};

// The port the door will open with these fields, by the door's own reading of its command
// line; nothing when it is not 1 to 4 (the door then opens no port the runner can bind).
std::optional<int> DoorPortNumber(const std::vector<std::string>& fields);

// Where the binding comes from, for the reasons: "QUORVEL_COM1", "--line", "DOOR32.SYS".
struct LineBinding {
  std::optional<std::string> value;  // nothing: unset
  std::string source;
  // A drop file's handle: the line that names it, which a refusal names instead of
  // SOURCE=VALUE ("DOOR32.SYS line 2 (the comm handle) is 5"); empty otherwise.
  std::string said = {};
};

// The line for `port` (nothing: the door has no port to open) with `binding`. Gives the
// one-line reason when an fd: descriptor cannot be the caller's (CallersDescriptorRefusal),
// a connect: value is malformed or the board cannot be reached.
std::variant<CallerLine, std::string> OpenCallerLine(std::optional<int> port, const LineBinding& binding);

// The descriptor the caller is on for the runner's own writes (the caller's one line): the
// line's, or the runner's standard output.
int CallersDescriptor(const CallerLine& line);

// Before the target starts (and before the caller's one line): a non-blocking descriptor is
// made blocking, since ordinary programs expect blocking standard streams.
void MakeBlocking(int descriptor);

// The file status flags of the descriptor the runner changes (the caller's line, or its
// standard output when the caller is on standard input and output) as the board handed it
// over, given back when the runner is done with the line, whatever the outcome. They belong
// to the open file description the board shares: a board whose sockets do not block, and
// that goes on with the call after the door, must not find this one blocking.
class HandedOverFlags {
 public:
  // Notes the flags of `descriptor` (nothing is noted when it is not open).
  explicit HandedOverFlags(int descriptor);
  // Sets them back.
  ~HandedOverFlags();
  HandedOverFlags(const HandedOverFlags&) = delete;
  HandedOverFlags& operator=(const HandedOverFlags&) = delete;

 private:
  const int descriptor_;
  const int flags_;  // -1: none noted
};

}  // namespace quorvel::app::node
