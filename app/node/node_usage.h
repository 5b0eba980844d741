// What quorvel-node --help prints: the synopsis, the options and the exit statuses (from
// the one table of them, node_status.h).
#pragma once

#include <string>

namespace quorvel::app::node {

std::string NodeHelp();

}  // namespace quorvel::app::node
