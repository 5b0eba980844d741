#include "app/node/node_options.h"

#include <array>
#include <optional>

namespace quorvel::app::node {
namespace {

constexpr size_t kMinimumFields = 4;
constexpr size_t kMaximumNodeNameLength = 32;

constexpr int kMaximumPoolSize = 1000;

bool NodeNameAllowed(std::string_view name) {
  if (name.empty() || name.size() > kMaximumNodeNameLength) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The nodes NODE names: itself, or each number of FIRST-LAST.
std::optional<std::vector<std::string>> NodesOf(const std::string& node) {
  const size_t dash = node.find('-');
  if (dash == std::string::npos) {
    if (!NodeNameAllowed(node)) return std::nullopt;
    return std::vector<std::string>{node};
  }
  const auto first = SmallNumber(std::string_view(node).substr(0, dash));
  const auto last = SmallNumber(std::string_view(node).substr(dash + 1));
  if (!first || !last || *last < *first || *last - *first >= kMaximumPoolSize) return std::nullopt;
  std::vector<std::string> nodes;
  for (int number = *first; number <= *last; ++number) nodes.push_back(std::to_string(number));
  return nodes;
}

}  // namespace

std::variant<NodeOptions, UsageError, HelpWanted> ReadNodeOptions(const std::vector<std::string>& args) {
  NodeOptions options;
  const std::array<std::pair<std::string_view, std::string*>, 4> valued = {{
      {"--door", &options.door},
      {"--handoff", &options.handoff},
      {"--nodes", &options.nodes},
      {"--log", &options.log},
  }};
  std::vector<std::string> positional;
  size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return HelpWanted{};
    if (!arg.starts_with("-")) {
      positional.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::string* target = nullptr;
    for (const auto& [option, field] : valued) {
      if (name == option) target = field;
    }
    if (target == nullptr) return UsageError{"unknown option " + arg};
    if (equals != std::string::npos) {
      *target = arg.substr(equals + 1);
    } else if (at + 1 < args.size()) {
      *target = args[++at];
    } else {
      return UsageError{name + " needs a value"};
    }
    if (target->empty()) return UsageError{name + " needs a value"};
  }
  if (at == args.size()) return UsageError{"the door's command line must follow \"--\""};
  if (positional.size() != 2) return UsageError{"BOARD and NODE are needed, and nothing else before \"--\""};
  if (options.handoff.empty()) return UsageError{"--handoff DIR is needed"};
  options.board = positional[0];
  const auto nodes = NodesOf(positional[1]);
  if (!nodes) return UsageError{"NODE must be 1 to 32 letters, digits or '_', or a pool FIRST-LAST of numbers"};
  options.nodes_to_try = *nodes;
  options.fields.assign(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
  if (options.fields.size() < kMinimumFields) return UsageError{"the door needs RATE PORT FIELD3 FIELD4"};
  return options;
}

}  // namespace quorvel::app::node
