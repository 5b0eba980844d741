// What a call is to be, decided from the command line and the drop file before anything of
// the run starts: the nodes it may take, the door's port and the binding of its line, and
// the door's command line.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/node/caller_line.h"
#include "app/node/drop_file.h"
#include "app/node/node_options.h"

namespace quorvel::app::node {

struct CallPlan {
  std::optional<DropFile> drop;
  std::vector<std::string> nodes_to_try;
  std::optional<int> port;  // nothing: the door opens no port the runner can bind
  // The drop file's when it says where the caller is, else --line, else QUORVEL_COMn of
  // the port (read from the runner's environment), else unset.
  LineBinding binding;
};

// The plan, or the one-line reason the drop file cannot be used (it cannot be read, or
// names a node that NODE does not hold). Reads the environment and the drop file only.
std::variant<CallPlan, std::string> PlanCall(const NodeOptions& options);

// The door's command line: the one given after "--", or RATE PORT and the fields of the
// --fields template from the drop file, for the run's `node`. The reason a value the
// template uses cannot be passed on otherwise.
std::variant<std::vector<std::string>, std::string> DoorFields(const NodeOptions& options, const CallPlan& plan,
                                                              const std::string& node);

}  // namespace quorvel::app::node
