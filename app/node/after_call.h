// The after-call command as the door has it: the fifth value of the node's QUORVEL.CFG,
// which the door writes into CORREO.BAT when the caller is gone. The runner writes it in
// the door's place when the board's hang-up comes before the door started, and tells the
// line the door left for a hang-up apart from one it wrote after a key.
#pragma once

#include <optional>
#include <string>

namespace quorvel::app::node {

// What CORREO.BAT holds when the door has written the after-call command: the command as
// the door reads QUORVEL.CFG from `node_directory`, and CR LF. The command is empty when
// the file cannot be read or holds fewer than five values, as the door then writes it.
std::string AfterCallHandOff(int node_directory);

// Writes the after-call command into the node's CORREO.BAT as the door does on a lost
// carrier. Gives the one-line reason when it cannot (what was written before the failure
// stays).
std::optional<std::string> WriteAfterCallHandOff(int node_directory);

}  // namespace quorvel::app::node
