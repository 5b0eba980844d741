// The runner's command line:
//   quorvel-node [OPTIONS] --handoff DIR BOARD NODE -- RATE PORT FIELD3 FIELD4...
//   quorvel-node [OPTIONS] --handoff DIR --dropfile PATH BOARD [NODE] [-- RATE PORT FIELD3 FIELD4...]
//   quorvel-node --check [--door PATH] --handoff DIR BOARD [-- RATE PORT FIELD3 FIELD4...]
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::app::node {

inline constexpr const char* kDefaultFieldsTemplate = "{node} {handle}";
inline constexpr const char* kDefaultUnavailableText = "That system is not available now.";
inline constexpr int kDefaultLocalRate = 38400;

struct NodeOptions {
  std::string door;     // the door program; empty: `quorvel` next to the runner
  std::string handoff;  // the sysop's hand-off directory
  std::string nodes;    // where node directories live; empty: BOARD/nodes
  std::string log;      // the log file; empty: NODES/quorvel-node.log
  std::string board;
  // The node's name (letters, digits and '_'), or the numbers of a pool of nodes
  // "FIRST-LAST" of which the runner takes the first one no other runner holds. Empty
  // only with a drop file that names the node.
  std::vector<std::string> nodes_to_try;
  std::string node_text;            // NODE as given, for messages; empty when left out
  std::vector<std::string> fields;  // the door's command line (at least four fields); empty: from the drop file
  std::optional<std::string> line;  // --line: the binding of the door's port, before QUORVEL_COMn
  std::string dropfile;             // --dropfile: DOOR32.SYS, DOOR.SYS or DORINFOn.DEF; empty: none
  std::string fields_template = kDefaultFieldsTemplate;  // --fields: the door's fields after RATE PORT
  int port = 1;                     // --port: the door's port when the drop file makes its command line
  int local_rate = kDefaultLocalRate;  // --rate: the rate of a call the drop file gives as 0
  std::string unavailable = kDefaultUnavailableText;  // --unavailable: the caller's line for a missing target
  bool check = false;               // --check: report on the board and the hand-off directory, run nothing
};

// A command line the runner refuses: the one-line reason, and what of the runner's lines it
// read all the same, so that the reason can reach the log and stay off the caller's line.
struct UsageError {
  std::string message;
  std::string log;                  // --log, or empty
  std::optional<std::string> line;  // --line
};
struct HelpWanted {};

// The synopsis, as --help and a usage error show it.
extern const char* const kNodeUsage;

// Reads argv (after the program name). Options take their value as the next argument or
// after '='. A --fields template is checked here (known placeholders, two fields at least).
// Every option is read even after one that is refused (the first refusal is the reason),
// so a refused command line still names its log. The reasons quote the text they repeat.
std::variant<NodeOptions, UsageError, HelpWanted> ReadNodeOptions(const std::vector<std::string>& args);

}  // namespace quorvel::app::node
