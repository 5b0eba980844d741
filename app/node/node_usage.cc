/*
 * Builds the --help text as one string: the synopsis from node_options.h, the fixed options text
 * below, one row for each entry of kNodeStatusMeanings, and the pointer to the manual. The status
 * rows follow their table by themselves, while the options text is kept by hand.
 */
#include "app/node/node_usage.h"

#include <cstdio>

#include "app/node/node_options.h"
#include "app/node/node_status.h"

namespace quorvel::app::node {
namespace {

// The defaults written here repeat constants of node_options.h, such as 38400 for
// kDefaultLocalRate, so the two have to change together. The text ends on the heading that
// NodeHelp's loop fills, so a new option goes above it.
constexpr const char* kOptions =
    "\n"
    "Runs the door for one caller in a node directory of BOARD, then starts the target its\n"
    "hand-off line names from the hand-off directory, on the caller's line.\n"
    "\n"
    "  --handoff DIR      the hand-off directory, the only place targets are taken from\n"
    "  --door PATH        the door program (default: quorvel beside quorvel-node)\n"
    "  --nodes DIR        where node directories live (default: BOARD/nodes)\n"
    "  --log FILE         the runner's log (default: NODES/quorvel-node.log)\n"
    "  --line VALUE       the binding of the door's port, as QUORVEL_COMn writes it (before it)\n"
    "  --dropfile PATH    DOOR32.SYS, DOOR.SYS or DORINFOn.DEF: the rate, the node, the line\n"
    "  --port N           the door's port when the drop file makes its command line (default 1)\n"
    "  --rate N           the rate of a local call, which the drop file gives as 0 (default 38400)\n"
    "  --fields TEMPLATE  the door's fields after RATE PORT (default \"{node} {handle}\"): {node}\n"
    "                     {handle} {name} {first} {last} {record} {rate} {bbs}\n"
    "  --unavailable TEXT the caller's line when the chosen target is missing (\"\" for none)\n"
    "  --check            the door's board check and each key's target; runs nothing\n"
    "\n"
    "Exit status:\n";

}  // namespace

std::string NodeHelp() {
  std::string help = std::string(kNodeUsage) + "\n" + kOptions;
  for (const auto& [status, meaning] : kNodeStatusMeanings) {
    // A status fits in a uint8_t, so the longest start of a row, for 255, would be seven
    // characters and the NUL.
    char line[16];
    std::snprintf(line, sizeof line, "  %2d  ", ExitCode(status));
    help += line + std::string(meaning) + "\n";
  }
  help += "\nThe manual: man quorvel-node.\n";
  return help;
}

}  // namespace quorvel::app::node
