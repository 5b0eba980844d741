/*
 * Turns the argument list into checked options, a usage error or a query. The option table does
 * the splitting; ReadGateOptions then checks in a fixed order and returns at the first thing
 * wrong, so one run yields one message. Queries are answered before the address is looked for,
 * which lets --help work without one. Times are built by ReadSeconds in whole milliseconds,
 * without floating point.
 */
#include "app/gate/gate_options.h"

#include <array>
#include <cstdint>

#include "app/option_table.h"

namespace quorvel::app::gate {
namespace {

constexpr std::size_t kLongestTerminalType = 40;
constexpr int64_t kLongestSeconds = 86400 * 365;  // a year: far beyond any call
constexpr int kDecimals = 3;

// SECONDS: digits, then '.' and up to three digits; above 0.
std::optional<machine::Nanos> ReadSeconds(std::string_view text) {
  int64_t millis = 0;
  int decimals = -1;  // -1: before the point
  bool digits = false;
  for (const char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    // A second point ends up here too, since the branch above takes only the first; so does a
    // fourth decimal.
    if (c < '0' || c > '9' || decimals == kDecimals) return std::nullopt;
    millis = millis * 10 + (c - '0');
    // Checked at each digit, so a long run of digits is refused long before the next
    // multiplication could overflow.
    if (millis > kLongestSeconds * 1000) return std::nullopt;
    digits = true;
    if (decimals >= 0) ++decimals;
  }
  if (!digits) return std::nullopt;
  // Scales to milliseconds by the decimals not given: "2.5" arrives as 25 with one decimal and
  // becomes 2500, "7" becomes 7000.
  for (int d = decimals < 0 ? 0 : decimals; d < kDecimals; ++d) millis *= 10;
  // The limit is checked again because scaling can pass it: "31536001" gets through the loop, then
  // grows to 31536001000, above 31536000000. Zero, as in "0.000", is refused here.
  if (millis == 0 || millis > kLongestSeconds * 1000) return std::nullopt;
  return std::chrono::milliseconds(millis);
}

bool TerminalTypeAllowed(std::string_view type) {
  if (type.empty() || type.size() > kLongestTerminalType) return false;
  for (const char c : type) {
    // Bytes above 0x7F are refused whether char is signed (negative, so below the blank) or
    // unsigned (above '~').
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The gateway's options; what each means is GateOptions'.
constexpr std::array<OptionRule, 9> kGateOptionTable = {{
    {"--help", OptionKind::Query},
    {"-h", OptionKind::Query},
    {"--version", OptionKind::Query},
    {"--utf8", OptionKind::Flag},
    {"--term", OptionKind::ValueMayBeEmpty},
    {"--timeout", OptionKind::ValueMayBeEmpty},
    {"--idle", OptionKind::ValueMayBeEmpty},
    {"--busy", OptionKind::ValueMayBeEmpty},
    {"--banner", OptionKind::ValueMayBeEmpty},
}};

}  // namespace

std::variant<GateOptions, UsageError, SelfQuery> ReadGateOptions(const std::vector<std::string>& args) {
  const ReadOptions read = ReadOptionTable(kGateOptionTable, args);
  // What comes first wins: the reading goes on past a refusal but ends at a query.
  if (const auto& refusal = read.first_refusal) {
    return UsageError{refusal->why == OptionRefusal::Why::Unknown ? "unknown option " + refusal->argument
                                                                  : refusal->argument + " needs a value"};
  }
  if (read.query) return *read.query == "--version" ? SelfQuery::Version : SelfQuery::Help;
  GateOptions options;
  options.utf8 = read.Given("--utf8");
  std::vector<std::string> positional = read.operands;
  // Arguments after the dashes join the other operands, so the check for exactly one address
  // counts both.
  if (read.after_dashes) positional.insert(positional.end(), read.after_dashes->begin(), read.after_dashes->end());
  const std::optional<std::string> term = read.Value("--term");
  const std::optional<std::string> timeout = read.Value("--timeout");
  const std::optional<std::string> idle = read.Value("--idle");
  const std::optional<std::string> busy = read.Value("--busy");
  if (positional.size() != 1) {
    return UsageError{positional.empty() ? "the other board's HOST:PORT is missing" : "one HOST:PORT only"};
  }
  const std::optional<host::lines::HostEndpoint> remote = host::lines::ParseConnectAddress(positional[0]);
  if (!remote) return UsageError{"not HOST:PORT or HOST:PORT,raw: " + positional[0]};
  options.remote = *remote;
  if (term) {
    if (!TerminalTypeAllowed(*term)) return UsageError{"--term needs 1 to 40 printable characters without blanks"};
    options.terminal_type = *term;
  }
  if (timeout) {
    const auto seconds = ReadSeconds(*timeout);
    if (!seconds) return UsageError{"--timeout needs a number of seconds above 0: " + *timeout};
    options.connect_timeout = *seconds;
  }
  if (idle) {
    const auto seconds = ReadSeconds(*idle);
    if (!seconds) return UsageError{"--idle needs a number of seconds above 0: " + *idle};
    options.idle_limit = *seconds;
  }
  // An empty text is kept, not replaced by the default: the caller then gets a bare line end.
  if (busy) options.busy_text = *busy;
  options.banner = read.Value("--banner");
  return options;
}

}  // namespace quorvel::app::gate
