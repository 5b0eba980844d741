#include "app/node/node_options.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>

#include "app/node/door_fields.h"
#include "app/node/drop_file.h"
#include "host/lines/quoted_text.h"

namespace quorvel::app::node {

const char* const kNodeUsage =
    "usage: quorvel-node [--door PATH] --handoff DIR [--nodes DIR] [--log FILE] [--line VALUE]\n"
    "                    [--dropfile PATH [--port N] [--rate N] [--fields TEMPLATE]] [--unavailable TEXT]\n"
    "                    BOARD [NODE] [-- RATE PORT FIELD3 FIELD4...]\n"
    "       quorvel-node --check [--door PATH] --handoff DIR BOARD [-- RATE PORT FIELD3 FIELD4...]";

namespace {

constexpr size_t kMinimumFields = 4;
constexpr size_t kMaximumNodeNameLength = 32;
constexpr int kMaximumPoolSize = 1000;
constexpr int kHighestRate = 999999999;

bool NodeNameAllowed(std::string_view name) {
  if (name.empty() || name.size() > kMaximumNodeNameLength) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// A number of digits only, at most `highest`.
std::optional<int> Number(std::string_view text, int highest) {
  int number = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number > highest) return std::nullopt;
  return number;
}

// The nodes NODE names: itself, or each number of FIRST-LAST.
std::optional<std::vector<std::string>> NodesOf(const std::string& node) {
  const size_t dash = node.find('-');
  if (dash == std::string::npos) {
    if (!NodeNameAllowed(node)) return std::nullopt;
    return std::vector<std::string>{node};
  }
  const auto first = Number(std::string_view(node).substr(0, dash), 9999);
  const auto last = Number(std::string_view(node).substr(dash + 1), 9999);
  if (!first || !last || *last < *first || *last - *first >= kMaximumPoolSize) return std::nullopt;
  std::vector<std::string> nodes;
  for (int number = *first; number <= *last; ++number) nodes.push_back(std::to_string(number));
  return nodes;
}

// What is read after the options: the board, the node and the door's fields, checked
// against one another; the reason when they do not fit.
std::optional<std::string> ReadPositional(const std::vector<std::string>& positional, bool fields_given,
                                         NodeOptions& options) {
  if (options.check) {
    if (positional.size() != 1) return std::string("--check takes BOARD alone before \"--\"");
    options.board = positional[0];
    return std::nullopt;
  }
  if (options.dropfile.empty()) {
    if (!fields_given) return std::string("the door's command line must follow \"--\" (or give --dropfile)");
    if (positional.size() != 2) return std::string("BOARD and NODE are needed, and nothing else before \"--\"");
  } else if (positional.empty() || positional.size() > 2) {
    return std::string("BOARD and at most NODE are needed before \"--\"");
  }
  options.board = positional[0];
  if (positional.size() == 2) {
    const auto nodes = NodesOf(positional[1]);
    if (!nodes) return std::string("NODE must be 1 to 32 letters, digits or '_', or a pool FIRST-LAST of numbers");
    options.nodes_to_try = *nodes;
    options.node_text = positional[1];
  } else if (!DropFileNamesNode(options.dropfile)) {
    return "NODE is needed: the drop file " + host::lines::Quoted(options.dropfile) + " names no node";
  }
  return std::nullopt;
}

// `path` as seen from the runner's working directory: the door and the targets start in
// the node's directory, where a relative path of the sysop's would lead elsewhere. Left as
// it is when it is absolute or the working directory cannot be read.
std::string FromWorkingDirectory(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

}  // namespace

std::variant<NodeOptions, UsageError, HelpWanted> ReadNodeOptions(const std::vector<std::string>& args) {
  NodeOptions options;
  std::string line;
  std::string port = "1";
  std::string rate = std::to_string(kDefaultLocalRate);
  bool line_given = false;
  struct Valued {
    std::string_view option;
    std::string* field;
    bool may_be_empty;
    bool* given;
  };
  const std::array<Valued, 10> valued = {{
      {"--door", &options.door, false, nullptr},
      {"--handoff", &options.handoff, false, nullptr},
      {"--nodes", &options.nodes, false, nullptr},
      {"--log", &options.log, false, nullptr},
      {"--line", &line, false, &line_given},
      {"--dropfile", &options.dropfile, false, nullptr},
      {"--fields", &options.fields_template, false, nullptr},
      {"--port", &port, false, nullptr},
      {"--rate", &rate, false, nullptr},
      {"--unavailable", &options.unavailable, true, nullptr},
  }};
  std::vector<std::string> positional;
  std::optional<std::string> first_refusal;
  size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return HelpWanted{};
    if (arg == "--check") {
      options.check = true;
      continue;
    }
    if (!arg.starts_with("-")) {
      positional.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Valued* target = nullptr;
    for (const Valued& option : valued) {
      if (name == option.option) target = &option;
    }
    std::optional<std::string> refusal;
    if (target == nullptr) {
      refusal = "unknown option " + host::lines::Quoted(arg);
    } else if (equals != std::string::npos) {
      *target->field = arg.substr(equals + 1);
    } else if (at + 1 < args.size()) {
      *target->field = args[++at];
    } else {
      refusal = name + " needs a value";
    }
    if (!refusal && target->field->empty() && !target->may_be_empty) refusal = name + " needs a value";
    if (!refusal && target->given != nullptr) *target->given = true;
    if (refusal && !first_refusal) first_refusal = std::move(refusal);
  }
  const auto refused = [&](std::string message) {
    return UsageError{std::move(message), options.log, line_given ? std::optional<std::string>(line) : std::nullopt};
  };
  if (first_refusal) return refused(*first_refusal);
  const bool fields_given = at < args.size();
  if (options.handoff.empty()) return refused("--handoff DIR is needed");
  if (!options.dropfile.empty() && !DropFileFormatOf(options.dropfile)) {
    return refused("--dropfile must name DOOR32.SYS, DOOR.SYS or DORINFOn.DEF (in any case): " +
                   host::lines::Quoted(options.dropfile));
  }
  if (auto problem = ReadPositional(positional, fields_given, options)) return refused(std::move(*problem));
  if (fields_given) {
    options.fields.assign(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
    if (options.fields.size() < kMinimumFields) return refused("the door needs RATE PORT FIELD3 FIELD4");
  }
  if (const auto problem = FieldsTemplateProblem(options.fields_template)) return refused(*problem);
  const auto port_number = Number(port, 4);
  if (!port_number || *port_number < 1) return refused("--port must be 1 to 4");
  options.port = *port_number;
  const auto local_rate = Number(rate, kHighestRate);
  if (!local_rate || *local_rate < 1) return refused("--rate must be a number of bits per second");
  options.local_rate = *local_rate;
  if (line_given) options.line = line;
  options.handoff = FromWorkingDirectory(options.handoff);
  options.door = FromWorkingDirectory(options.door);
  return options;
}

}  // namespace quorvel::app::node
