#include "app/node/node_options.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <span>

#include "app/node/door_fields.h"
#include "app/node/drop_file.h"
#include "app/option_table.h"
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

// The name becomes a directory under the nodes' directory, so '/' and '.' are refused: a name such
// as "../x" cannot lead out of it. '-' is refused as well, because NodesOf takes it as the mark of
// a pool.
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
  // The digit test comes first because from_chars alone would accept a minus sign. Digits too many
  // for an int come back as an error from from_chars, and so give nothing rather than a wrapped
  // value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number > highest) return std::nullopt;
  return number;
}

// The nodes NODE names: itself, or each number of FIRST-LAST.
std::optional<std::vector<std::string>> NodesOf(const std::string& node) {
  // The first '-' splits a pool: "3-5" gives "3", "4" and "5", and "7-7" gives "7" alone. Names
  // are rebuilt from the numbers, so "01-03" gives "1", "2" and "3", without the leading zeros.
  const size_t dash = node.find('-');
  if (dash == std::string::npos) {
    if (!NodeNameAllowed(node)) return std::nullopt;
    return std::vector<std::string>{node};
  }
  const auto first = Number(std::string_view(node).substr(0, dash), 9999);
  const auto last = Number(std::string_view(node).substr(dash + 1), 9999);
  // The difference is one less than the count, hence >=: "1-1000" has a difference of 999 and
  // passes with 1000 nodes, while "0-1000" would make 1001 and is refused.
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

namespace {

// The runner's options; what each means is NodeOptions'.
std::span<const OptionRule> NodeOptionTable() {
  static constexpr std::array<OptionRule, 13> kTable = {{
      {"--help", OptionKind::Query},
      {"-h", OptionKind::Query},
      {"--check", OptionKind::Flag},
      {"--door", OptionKind::Value},
      {"--handoff", OptionKind::Value},
      {"--nodes", OptionKind::Value},
      {"--log", OptionKind::Value},
      {"--line", OptionKind::Value},
      {"--dropfile", OptionKind::Value},
      {"--fields", OptionKind::Value},
      {"--port", OptionKind::Value},
      {"--rate", OptionKind::Value},
      {"--unavailable", OptionKind::ValueMayBeEmpty},
  }};
  return kTable;
}

}  // namespace

std::variant<NodeOptions, UsageError, HelpWanted> ReadNodeOptions(const std::vector<std::string>& args) {
  const ReadOptions read = ReadOptionTable(NodeOptionTable(), args);
  if (read.query) return HelpWanted{};
  NodeOptions options;
  const auto take = [&read](std::string_view name, std::string& into) {
    if (auto value = read.Value(name)) into = std::move(*value);
  };
  take("--door", options.door);
  take("--handoff", options.handoff);
  take("--nodes", options.nodes);
  take("--log", options.log);
  take("--dropfile", options.dropfile);
  take("--fields", options.fields_template);
  take("--unavailable", options.unavailable);
  options.check = read.Given("--check");
  const std::optional<std::string> line = read.Value("--line");
  const std::string port = read.Value("--port").value_or("1");
  const std::string rate = read.Value("--rate").value_or(std::to_string(kDefaultLocalRate));
  const std::vector<std::string>& positional = read.operands;
  const auto refused = [&](std::string message) { return UsageError{std::move(message), options.log, line}; };
  if (const auto& refusal = read.first_refusal) {
    const bool unknown = refusal->why == OptionRefusal::Why::Unknown;
    return refused(unknown ? "unknown option " + host::lines::Quoted(refusal->argument)
                           : refusal->argument + " needs a value");
  }
  const bool fields_given = read.after_dashes.has_value();
  if (options.handoff.empty()) return refused("--handoff DIR is needed");
  if (!options.dropfile.empty() && !DropFileFormatOf(options.dropfile)) {
    return refused("--dropfile must name DOOR32.SYS, DOOR.SYS or DORINFOn.DEF (in any case): " +
                   host::lines::Quoted(options.dropfile));
  }
  if (auto problem = ReadPositional(positional, fields_given, options)) return refused(std::move(*problem));
  if (fields_given) {
    options.fields = *read.after_dashes;
    if (options.fields.size() < kMinimumFields) return refused("the door needs RATE PORT FIELD3 FIELD4");
  }
  if (const auto problem = FieldsTemplateProblem(options.fields_template)) return refused(*problem);
  const auto port_number = Number(port, 4);
  if (!port_number || *port_number < 1) return refused("--port must be 1 to 4");
  options.port = *port_number;
  const auto local_rate = Number(rate, kHighestRate);
  if (!local_rate || *local_rate < 1) return refused("--rate must be a number of bits per second");
  options.local_rate = *local_rate;
  options.line = line;
  options.handoff = FromWorkingDirectory(options.handoff);
  options.door = FromWorkingDirectory(options.door);
  return options;
}

}  // namespace quorvel::app::node
