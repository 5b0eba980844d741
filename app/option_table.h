// The command-line reading quorvel-node and quorvel-gate share: each program's options are
// a table of names and kinds, read here the one way both document. Options take their value
// as the next argument or after '='; a flag or a query is its name alone; "--" ends the
// options; any other argument that begins with '-' and is in no row of the table is an
// unknown option; the rest are operands. Every argument before "--" is read even after one
// that is refused, so a program can still find the options it needs to report the refusal
// (the runner's --log); a query (--help) ends the reading where it stands. What the values
// mean, and which of a refusal and a query wins, is each program's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::app {

enum class OptionKind : uint8_t {
  Flag,             // no value
  Value,            // a value that is not empty
  ValueMayBeEmpty,  // any value
  Query,            // no value; asks the program about itself and ends the reading
};

struct OptionRule {
  std::string_view name;  // with its dashes: "--door", "-h"
  OptionKind kind;
};

struct OptionRefusal {
  enum class Why : uint8_t {
    Unknown,  // `argument` is the whole argument as given
    NoValue,  // the option (`argument`, its name) has no value, or an empty one it may not have
  };
  Why why;
  std::string argument;
};

struct ReadOptions {
  // Each option given and accepted, by its table name: its last value (empty for a flag).
  std::map<std::string_view, std::string, std::less<>> given;
  std::vector<std::string> operands;                    // the other arguments before "--"
  std::optional<std::vector<std::string>> after_dashes;  // what follows "--", when it is there
  std::optional<std::string_view> query;                 // the query that ended the reading
  std::optional<OptionRefusal> first_refusal;

  bool Given(std::string_view name) const { return given.contains(name); }
  // The value of option `name`, or nothing when it was not given.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads `args` (after the program name) against `table`.
ReadOptions ReadOptionTable(std::span<const OptionRule> table, const std::vector<std::string>& args);

}  // namespace quorvel::app
