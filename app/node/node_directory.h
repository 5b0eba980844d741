// The node's own directory, where the door runs: the board's files copied in (never
// linked: the door refuses links), the hand-off file removed before the door starts and
// read after it ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/host_path.h"

namespace quorvel::app::node {

// The files the door reads, taken from the board: QUORVEL.CFG, BBS.MNU and the item
// files, one character followed by ".TXT" (the key that reads them). Case is ignored, as
// the door ignores it.
bool IsBoardFile(std::string_view name);

// The node directory is held by another runner.
struct NodeBusy {};

// This node cannot be used (not a directory, a link, not the runner's own or writable by
// others, a copy in it that is not the runner's own, a CORREO.BAT that cannot be removed, a
// copy that cannot be made...); another node of the board may be.
struct NodeBroken {
  std::string reason;  // one line for the log
};

// Creates the nodes' directory `nodes` (mode 0755) and the node directory `nodes`/`node`
// in it (mode 0700, the runner's alone) when missing. A node directory, and every board
// file in it, must be the runner's own (its user's, writable by neither group nor others;
// trusted_on_disk.h), and `nodes` the runner's user's or root's and writable by no one
// else: otherwise nothing in it is used or changed. Then copies each board file of `board`
// that the node lacks or holds with another modification time, size or mode, giving the
// copy the board file's modification time; a node's board file that the board no longer
// has is removed. A copy is written under a temporary name and replaces the old one in one
// rename, so a door never reads half a file; a copy a killed runner left under its
// temporary name (".copy-PID-NAME", NAME a board file's) is removed first. Last, every entry named CORREO.BAT in any case is removed, so no way out of the
// door can leave an earlier caller's hand-off behind. The node is held (an exclusive
// flock(2) on its directory, until the descriptor is closed) before anything in it
// changes. Gives the open, held node directory; NodeBusy when another runner holds it;
// NodeBroken when this node cannot be prepared; or the one-line reason no node of the board
// can be (the board cannot be opened or listed, `nodes` cannot be created or is not
// trusted). What was copied or removed before a failure stays.
std::variant<host::HostDescriptor, NodeBusy, NodeBroken, std::string> PrepareNodeDirectory(const std::string& board,
                                                                                    const std::string& nodes,
                                                                                    const std::string& node);

// The hand-off file's content, at most kHandOffLineLimit + 1 bytes: one more than the
// longest line taken, so that ReadHandOffLine tells a longer line from one cut here. Nothing
// when there is none. A link or anything but a plain file is never read.
std::optional<std::string> ReadHandOffFile(int node_directory);

}  // namespace quorvel::app::node
