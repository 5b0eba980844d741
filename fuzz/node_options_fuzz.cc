// Any command line of the node runner, read as an independent scan of its synopsis reads it,
// then the --fields template it takes expanded with any call facts:
//   quorvel-node [OPTIONS] --handoff DIR BOARD NODE -- RATE PORT FIELD3 FIELD4...
//   quorvel-node [OPTIONS] --handoff DIR --dropfile PATH BOARD [NODE] [-- RATE PORT FIELD3 FIELD4...]
//   quorvel-node --check [--door PATH] --handoff DIR BOARD [-- RATE PORT FIELD3 FIELD4...]
//
// The arguments before "--" are taken in order: --help (or -h) ends the scan with the help,
// whatever was refused before it; --check asks for the check; any other argument that
// begins with '-' is one of the options --door --handoff --nodes --log --line --dropfile
// --fields --port --rate --unavailable, taking its value after '=' or as the next argument,
// whatever that is (the last one given counts), a value that only --unavailable may leave
// empty; the rest are positional. The scan goes on past a refusal. A command line is
// refused, in this order, for the first unknown option (quoted as quoted text is) or option
// without its value, no --handoff, a --dropfile that names no drop file's format, the positional
// arguments the form needs (BOARD alone for --check; BOARD and NODE with the door's fields
// and no drop file; BOARD and at most NODE with a drop file, NODE needed when the drop file
// names no node), a NODE that is neither 1 to 32 letters, digits or '_' nor a pool
// FIRST-LAST of numbers up to 9999 holding at most 1000 nodes, fewer than four of the
// door's fields after "--", a template that gives fewer than two blank-separated fields or
// holds a '{' without its '}' or a {NAME} other than node, handle, name, first, last,
// record, rate and bbs, a --port other than 1 to 4 and a --rate other than 1 to 999999999
// (digits only, leading zeros allowed). Otherwise it is taken with exactly those values:
// the pool's nodes in order, as numbers without leading zeros; a relative --handoff and
// --door taken from the working directory.
//
// A template taken expands, with any facts, to its blank-separated words in order, each
// {NAME} its fact with every blank (space or tab) made '_', an empty fact '-', so each field
// is one word and none is empty; it is refused exactly when a fact it uses holds a control
// byte other than a tab, with one printable line naming the placeholder.
//
// Input layout: a byte whose low four bits are how many call facts come first (node,
// handle, name, first, last, record, rate, bbs; those left out are empty), then the facts
// and then the arguments after the program name, all separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/node/door_fields.h"
#include "app/node/drop_file.h"
#include "app/node/node_options.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/nul_separated.h"
#include "fuzz/one_printable_line.h"
#include "host/lines/quoted_text.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::OnePrintableLine;
using namespace quorvel;
using app::node::CallFacts;
using app::node::HelpWanted;
using app::node::NodeOptions;
using app::node::UsageError;

constexpr uint8_t kFactCountMask = 0x0F;
constexpr size_t kLongestNodeName = 32;
constexpr int kHighestPoolNumber = 9999;
constexpr int kMostPoolNodes = 1000;
constexpr int kHighestRate = 999999999;
constexpr size_t kLeastDoorFields = 4;
constexpr size_t kLeastTemplateFields = 2;

// The facts in the order the input gives them, and the placeholder of each.
constexpr std::pair<std::string_view, std::string CallFacts::*> kFacts[] = {
    {"node", &CallFacts::node},     {"handle", &CallFacts::handle}, {"name", &CallFacts::name},
    {"first", &CallFacts::first},   {"last", &CallFacts::last},     {"record", &CallFacts::record},
    {"rate", &CallFacts::rate},     {"bbs", &CallFacts::bbs},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A number of digits only, leading zeros allowed, at most `highest`.
std::optional<int> NumberOf(std::string_view text, int highest) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  if (value > highest) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> NodesOf(std::string_view node) {
  const size_t dash = node.find('-');
  if (dash == std::string_view::npos) {
    if (node.empty() || node.size() > kLongestNodeName) return std::nullopt;
    for (const char c : node) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    }
    return std::vector<std::string>{std::string(node)};
  }
  const std::optional<int> first = NumberOf(node.substr(0, dash), kHighestPoolNumber);
  const std::optional<int> last = NumberOf(node.substr(dash + 1), kHighestPoolNumber);
  if (!first || !last || *last < *first || *last - *first + 1 > kMostPoolNodes) return std::nullopt;
  std::vector<std::string> nodes;
  for (int number = *first; number <= *last; ++number) nodes.push_back(std::to_string(number));
  return nodes;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (!IsBlank(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A template's fields with `facts` (none: the template only), or the placeholder whose
// fact cannot be used (`refused_name`), or nothing when the template cannot make fields.
std::optional<std::vector<std::string>> Expanded(std::string_view fields_template, const CallFacts* facts,
                                                 std::string& refused_name) {
  const std::vector<std::string> words = Words(fields_template);
  if (words.size() < kLeastTemplateFields) return std::nullopt;
  std::vector<std::string> fields;
  for (const std::string& word : words) {
    std::string field;
    for (size_t at = 0; at < word.size();) {
      if (word[at] != '{') {
        field.push_back(word[at++]);
        continue;
      }
      const size_t close = word.find('}', at);
      if (close == std::string::npos) return std::nullopt;
      const std::string_view name = std::string_view(word).substr(at + 1, close - at - 1);
      bool known = false;
      const std::string* value = nullptr;
      for (const auto& [placeholder, member] : kFacts) {
        if (placeholder != name) continue;
        known = true;
        if (facts != nullptr) value = &(facts->*member);
      }
      if (!known) return std::nullopt;
      if (value != nullptr) {
        for (const char c : *value) {
          if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && refused_name.empty()) {
            refused_name = std::string(name);
          }
        }
        if (value->empty()) field.push_back('-');
        for (const char c : *value) field.push_back(IsBlank(c) ? '_' : c);
      }
      at = close + 1;
    }
    fields.push_back(field);
    if (!refused_name.empty()) return fields;
  }
  return fields;
}

bool TemplateTaken(std::string_view fields_template) {
  std::string unused;
  return Expanded(fields_template, nullptr, unused).has_value();
}

// `path` from the working directory, as the runner takes --handoff and --door.
std::string FromHere(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return std::filesystem::current_path().string() + "/" + path;
}

struct Expected {
  bool help = false;
  std::optional<std::string> refusal;  // the reason's lead
  NodeOptions options;
};

Expected Scan(const std::vector<std::string>& args) {
  Expected out;
  NodeOptions& options = out.options;
  std::string port = "1";
  std::string rate = "38400";
  std::optional<std::string> line;
  struct Valued {
    std::string_view name;
    std::string* value;
    bool may_be_empty;
  };
  std::string line_value;
  const Valued valued[] = {
      {"--door", &options.door, false},          {"--handoff", &options.handoff, false},
      {"--nodes", &options.nodes, false},        {"--log", &options.log, false},
      {"--line", &line_value, false},            {"--dropfile", &options.dropfile, false},
      {"--fields", &options.fields_template, false}, {"--port", &port, false},
      {"--rate", &rate, false},                  {"--unavailable", &options.unavailable, true},
  };
  std::vector<std::string> positional;
  std::optional<size_t> fields_at;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") {
      fields_at = at + 1;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      return out;
    }
    if (arg == "--check") {
      options.check = true;
      continue;
    }
    if (arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const Valued* option = nullptr;
    for (const Valued& known : valued) {
      if (known.name == name) option = &known;
    }
    if (option == nullptr) {
      if (!out.refusal) out.refusal = "unknown option " + host::lines::Quoted(arg);
      continue;
    }
    if (name.size() < arg.size()) {
      *option->value = arg.substr(name.size() + 1);
    } else if (at + 1 < args.size()) {
      *option->value = args[++at];
    } else {
      if (!out.refusal) out.refusal = name + " needs a value";
      continue;
    }
    if (option->value->empty() && !option->may_be_empty) {
      if (!out.refusal) out.refusal = name + " needs a value";
      continue;
    }
    if (option->value == &line_value) line = line_value;
  }
  if (out.refusal) return out;
  const auto refuse = [&out](std::string lead) {
    out.refusal = std::move(lead);
    return out;
  };
  if (options.handoff.empty()) return refuse("--handoff DIR is needed");
  if (!options.dropfile.empty() && !app::node::DropFileFormatOf(options.dropfile)) return refuse("--dropfile must name");
  if (options.check) {
    if (positional.size() != 1) return refuse("--check takes BOARD alone");
  } else if (options.dropfile.empty()) {
    if (!fields_at) return refuse("the door's command line must follow");
    if (positional.size() != 2) return refuse("BOARD and NODE are needed");
  } else if (positional.empty() || positional.size() > 2) {
    return refuse("BOARD and at most NODE are needed");
  }
  options.board = positional[0];
  if (!options.check && positional.size() == 2) {
    const std::optional<std::vector<std::string>> nodes = NodesOf(positional[1]);
    if (!nodes) return refuse("NODE must be");
    options.nodes_to_try = *nodes;
    options.node_text = positional[1];
  } else if (!options.check && !app::node::DropFileNamesNode(options.dropfile)) {
    return refuse("NODE is needed");
  }
  if (fields_at) {
    options.fields.assign(args.begin() + static_cast<std::ptrdiff_t>(*fields_at), args.end());
    if (options.fields.size() < kLeastDoorFields) return refuse("the door needs RATE PORT FIELD3 FIELD4");
  }
  if (!TemplateTaken(options.fields_template)) return refuse("the --fields template");
  const std::optional<int> port_number = NumberOf(port, 4);
  if (!port_number || *port_number < 1) return refuse("--port must be 1 to 4");
  options.port = *port_number;
  const std::optional<int> local_rate = NumberOf(rate, kHighestRate);
  if (!local_rate || *local_rate < 1) return refuse("--rate must be");
  options.local_rate = *local_rate;
  options.line = line;
  options.handoff = FromHere(options.handoff);
  options.door = FromHere(options.door);
  return out;
}

void CheckOptions(const NodeOptions& read, const NodeOptions& expected) {
  for (const auto member : {&NodeOptions::door, &NodeOptions::handoff, &NodeOptions::nodes, &NodeOptions::log,
                            &NodeOptions::board, &NodeOptions::node_text, &NodeOptions::dropfile,
                            &NodeOptions::fields_template, &NodeOptions::unavailable}) {
    Check(read.*member == expected.*member);
  }
  Check(read.nodes_to_try == expected.nodes_to_try);
  Check(read.fields == expected.fields);
  Check(read.line == expected.line);
  Check(read.port == expected.port && read.local_rate == expected.local_rate && read.check == expected.check);
}

// The template expanded with `facts`, against the independent expansion.
void CheckExpansion(const std::string& fields_template, const CallFacts& facts) {
  std::string refused_name;
  const std::optional<std::vector<std::string>> expected = Expanded(fields_template, &facts, refused_name);
  Check(expected.has_value());
  const auto expanded = app::node::ExpandFields(fields_template, facts);
  if (!refused_name.empty()) {
    const auto* reason = std::get_if<std::string>(&expanded);
    Check(reason != nullptr && OnePrintableLine(*reason));
    Check(reason->find("{" + refused_name + "}") != std::string::npos);
    return;
  }
  const auto* fields = std::get_if<std::vector<std::string>>(&expanded);
  Check(fields != nullptr && *fields == *expected);
  for (const std::string& field : *fields) {
    Check(!field.empty() && field.find_first_of(" \t") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  CallFacts facts;
  const size_t fact_count = std::min<size_t>(data[0] & kFactCountMask, std::size(kFacts));
  for (size_t k = 0; k < fact_count; ++k) facts.*kFacts[k].second = quorvel::fuzz::TakeValue(rest);
  const std::vector<std::string> args = quorvel::fuzz::NulSeparated(rest);

  const Expected expected = Scan(args);
  const auto read = app::node::ReadNodeOptions(args);
  if (expected.help) {
    Check(std::holds_alternative<HelpWanted>(read));
    return 0;
  }
  if (expected.refusal) {
    const auto* error = std::get_if<UsageError>(&read);
    Check(error != nullptr && error->message.starts_with(*expected.refusal));
    return 0;
  }
  const auto* options = std::get_if<NodeOptions>(&read);
  Check(options != nullptr);
  CheckOptions(*options, expected.options);
  CheckExpansion(options->fields_template, facts);
  return 0;
}
