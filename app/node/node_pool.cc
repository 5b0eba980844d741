/*
 * Picks the node a run will use by preparing the candidates in order and stopping at the first
 * that succeeds. The log is renamed to each candidate before it is tried, so faults carry the
 * right name. The returned descriptor holds the node, and the caller must keep it open for as long
 * as the node is in use.
 */
#include "app/node/node_pool.h"

#include <variant>

#include "app/node/node_directory.h"

namespace quorvel::app::node {

host::HostDescriptor TakeNode(const std::string& board, const std::string& nodes,
                              const std::vector<std::string>& candidates, NodeLog& log, std::string& taken) {
  const bool pool = candidates.size() > 1;
  size_t busy = 0;
  size_t broken = 0;
  for (const std::string& node : candidates) {
    log.SetNode(node);
    auto prepared = PrepareNodeDirectory(board, nodes, node);
    if (auto* held = std::get_if<host::HostDescriptor>(&prepared)) {
      taken = node;
      return std::move(*held);
    }
    if (std::holds_alternative<NodeBusy>(prepared)) {
      ++busy;
    } else if (const auto* fault = std::get_if<NodeBroken>(&prepared)) {
      log.Write(fault->reason);
      ++broken;
    } else {
      // This reason concerns the whole board, so a pool's line names no node.
      if (pool) log.SetNode("");
      log.Write(std::get<std::string>(prepared));
      return {};
    }
  }
  if (!pool) {
    // A broken single node was already logged in the loop, so only the busy case still needs a
    // line.
    if (busy > 0) log.Write("the node is in use by another runner");
    return {};
  }
  log.SetNode("");
  if (broken == 0) {
    log.Write("every node of the pool is in use");
  } else {
    log.Write("no node of the pool is free: " + std::to_string(busy) + " in use, " + std::to_string(broken) +
              " cannot be prepared");
  }
  return {};
}

}  // namespace quorvel::app::node
