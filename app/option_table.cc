/*
 * Walks the arguments once, left to right, sorting them into options, operands and a refusal, with
 * the table deciding which names take a value. A refusal is recorded and the walk goes on; "--" or
 * a query ends it. The keys of `given` and the `query` are views of the table's names, so that
 * text must outlive the ReadOptions returned.
 */
#include "app/option_table.h"

#include <algorithm>

namespace quorvel::app {
namespace {

bool TakesValue(OptionKind kind) { return kind == OptionKind::Value || kind == OptionKind::ValueMayBeEmpty; }

const OptionRule* RuleNamed(std::span<const OptionRule> table, std::string_view name) {
  const auto found = std::ranges::find(table, name, &OptionRule::name);
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> ReadOptions::Value(std::string_view name) const {
  const auto found = given.find(name);
  if (found == given.end()) return std::nullopt;
  return found->second;
}

ReadOptions ReadOptionTable(std::span<const OptionRule> table, const std::vector<std::string>& args) {
  ReadOptions read;
  const auto refuse = [&read](OptionRefusal::Why why, std::string argument) {
    if (!read.first_refusal) read.first_refusal = OptionRefusal{why, std::move(argument)};
  };
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") {
      read.after_dashes.emplace(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
      break;
    }
    if (!arg.starts_with('-')) {
      read.operands.push_back(arg);
      continue;
    }
    // Matches the whole argument, so with a flag "--check" in the table, "--check=1" finds no row
    // here and is refused below as unknown.
    if (const OptionRule* alone = RuleNamed(table, arg); alone != nullptr && !TakesValue(alone->kind)) {
      if (alone->kind == OptionKind::Query) {
        read.query = alone->name;
        break;
      }
      read.given[alone->name].clear();
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const OptionRule* rule = RuleNamed(table, name);
    if (rule == nullptr || !TakesValue(rule->kind)) {
      refuse(OptionRefusal::Why::Unknown, arg);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (at + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "--log --door x" gives --log the value
      // "--door" and leaves x as an operand.
      value = args[++at];
    } else {
      refuse(OptionRefusal::Why::NoValue, std::string(name));
      continue;
    }
    if (value.empty() && rule->kind == OptionKind::Value) {
      refuse(OptionRefusal::Why::NoValue, std::string(name));
      continue;
    }
    // A repeated option replaces its earlier value, but a refused repeat does not get here and
    // leaves that value in place.
    read.given[rule->name] = std::move(value);
  }
  return read;
}

}  // namespace quorvel::app
