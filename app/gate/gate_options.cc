/*
 * Turns the argument list into settings, a usage error, or a request for help or the version. The
 * loop only collects texts: option values into their optionals, everything else into the
 * positional list. Checks and conversions follow it, so the last value of a repeated option wins
 * and is the only one checked, and --help is honoured even after a malformed value. An unknown
 * option met before --help still ends the reading first.
 */
#include "app/gate/gate_options.h"

#include <array>
#include <cstdint>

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
    // Only the first point is taken here; a second one fails the digit test below.
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || decimals == kDecimals) return std::nullopt;
    // The digits form one integer with the point left out, and the padding loop scales it to
    // milliseconds: "1.5" gives 15 with one decimal, then 1500; "2" gives 2, then 2000.
    millis = millis * 10 + (c - '0');
    // Tested at each digit so that no length of input can overflow. The limit is tested again
    // after padding, because "40000000" passes here as 40,000,000 and exceeds it only as
    // 40,000,000,000.
    if (millis > kLongestSeconds * 1000) return std::nullopt;
    digits = true;
    if (decimals >= 0) ++decimals;
  }
  if (!digits) return std::nullopt;
  for (int d = decimals < 0 ? 0 : decimals; d < kDecimals; ++d) millis *= 10;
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

}  // namespace

std::variant<GateOptions, UsageError, SelfQuery> ReadGateOptions(const std::vector<std::string>& args) {
  // Each option's value as given, nothing where the option was not given.
  std::optional<std::string> term, timeout, idle, busy, banner;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 5> valued = {{
      {"--term", &term},
      {"--timeout", &timeout},
      {"--idle", &idle},
      {"--busy", &busy},
      {"--banner", &banner},
  }};
  GateOptions options;
  std::vector<std::string> positional;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--help" || arg == "-h") return SelfQuery::Help;
    if (arg == "--version") return SelfQuery::Version;
    if (arg == "--utf8") {
      options.utf8 = true;
      continue;
    }
    if (arg == "--") {
      // Whatever follows "--" is positional, even with a leading dash.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
      break;
    }
    if (!arg.starts_with("-")) {
      positional.push_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without '=', equals is npos and substr takes the whole argument. Only the first '=' splits,
    // so --busy=a=b sets "a=b".
    const std::string name = arg.substr(0, equals);
    std::optional<std::string>* target = nullptr;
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
  }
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
  if (busy) options.busy_text = *busy;
  // Copied as an optional, so an empty banner stays distinct from none.
  options.banner = banner;
  return options;
}

}  // namespace quorvel::app::gate
