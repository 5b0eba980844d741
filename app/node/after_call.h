// The after-call command as the door has it: the fifth value of the node's QUORVEL.CFG,
// which the door writes into CORREO.BAT when the caller is gone. The runner writes it in
// the door's place when the board's hang-up comes before the door started.
#pragma once

#include <optional>
#include <string>

namespace quorvel::app::node {

// Writes the after-call command into the node's CORREO.BAT as the door does on a lost
// carrier. Gives the one-line reason when it cannot (what was written before the failure
// stays).
std::optional<std::string> WriteAfterCallHandOff(int node_directory);

}  // namespace quorvel::app::node
