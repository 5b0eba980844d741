// The runner's log: appended with the time to the sysop's log file (by default
// quorvel-node.log in the nodes' directory), and every problem also written to standard
// error unless standard error is the caller's line, where the runner's messages would
// reach the caller (a board that runs doors on a pseudo-terminal gives it that). A log
// file that cannot be opened is reported once on standard error (when it may be written)
// and left out.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host_path.h"

namespace quorvel::app::node {

// The log file quorvel-node.log in `nodes`, whose directory is created when missing.
std::string DefaultLogPath(const std::string& nodes);

// Whether standard error is the same file as one of the caller's descriptors (standard
// input and output, and each of `lines` that is not -1): the caller's terminal or
// connection.
bool StandardErrorIsCallers(std::span<const int> lines);

class NodeLog {
 public:
  // `node` prefixes every line (empty: the lines name no node, as before a pool's node is
  // taken); `path` empty means no log file; `to_standard_error` false keeps every line off
  // standard error.
  NodeLog(std::string node, const std::string& path, bool to_standard_error);

  // From now on, lines name `node` (empty: no node).
  void SetNode(std::string node) { node_ = std::move(node); }

  // A problem or an event the board should know of: one line, without its line end, to
  // the log file and standard error.
  void Write(std::string_view line) const;
  // An ordinary outcome (the hand-off carried out): to the log file only.
  void Note(std::string_view line) const;

 private:
  // "node NAME: ", or nothing when no node is named.
  std::string NodePrefix() const;

  std::string node_;
  host::HostDescriptor file_;
  bool to_standard_error_;
};

}  // namespace quorvel::app::node
