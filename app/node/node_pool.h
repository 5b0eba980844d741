// Taking the node a run uses: the first of the nodes it may use that no other runner holds
// and that can be prepared. A broken node (not a directory, a link, a CORREO.BAT that
// cannot be removed...) does not refuse a caller while another node of the pool is free.
#pragma once

#include <string>
#include <vector>

#include "app/node/node_log.h"
#include "host/host_path.h"

namespace quorvel::app::node {

// Tries each of `candidates` in order in `nodes` (PrepareNodeDirectory from `board`) and
// gives the first one prepared, held, its name in `taken`; `log` then names that node. A broken node is logged
// once, naming it, and passed over; a node in use is passed over. When no node is taken,
// gives an invalid descriptor after logging why: for a single node naming it, for a pool
// naming none (every node in use, or how many are in use and how many cannot be prepared);
// a reason no node of the board can be prepared ends the tries at once.
host::HostDescriptor TakeNode(const std::string& board, const std::string& nodes,
                              const std::vector<std::string>& candidates, NodeLog& log, std::string& taken);

}  // namespace quorvel::app::node
