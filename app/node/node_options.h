// The runner's command line:
//   quorvel-node [--door PATH] --handoff DIR [--nodes DIR] [--log FILE] BOARD NODE -- RATE PORT FIELD3 FIELD4...
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace quorvel::app::node {

struct NodeOptions {
  std::string door;     // the door program; empty: `quorvel` next to the runner
  std::string handoff;  // the sysop's hand-off directory
  std::string nodes;    // where node directories live; empty: BOARD/nodes
  std::string log;      // the log file; empty: standard error only
  std::string board;
  // The node's name (letters, digits and '_'), or the numbers of a pool of nodes
  // "FIRST-LAST" of which the runner takes the first one no other runner holds.
  std::vector<std::string> nodes_to_try;
  std::vector<std::string> fields;  // the door's command line, at least four fields
};

struct UsageError {
  std::string message;
};
struct HelpWanted {};

inline constexpr const char* kNodeUsage =
    "usage: quorvel-node [--door PATH] --handoff DIR [--nodes DIR] [--log FILE] BOARD NODE -- "
    "RATE PORT FIELD3 FIELD4...";

// Reads argv (after the program name). Options take their value as the next argument or
// after '='.
std::variant<NodeOptions, UsageError, HelpWanted> ReadNodeOptions(const std::vector<std::string>& args);

}  // namespace quorvel::app::node
