// The runner's log: every line to standard error, and appended with the time to the
// sysop's log file when one was named. A log file that cannot be opened is reported once
// on standard error and left out.
#pragma once

#include <string>
#include <string_view>

#include "host/host_path.h"

namespace quorvel::app::node {

class NodeLog {
 public:
  // `node` prefixes every line (empty: the lines name no node, as before a pool's node is
  // taken); `path` empty means standard error only.
  NodeLog(std::string node, const std::string& path);

  // From now on, lines name `node` (empty: no node).
  void SetNode(std::string node) { node_ = std::move(node); }

  // A problem or an event the board should know of: one line, without its line end, to
  // standard error and the log file.
  void Write(std::string_view line) const;
  // An ordinary outcome (the hand-off carried out): to the log file only, since standard
  // error is often the caller's own terminal.
  void Note(std::string_view line) const;

 private:
  // "node NAME: ", or nothing when no node is named.
  std::string NodePrefix() const;

  std::string node_;
  host::HostDescriptor file_;
};

}  // namespace quorvel::app::node
