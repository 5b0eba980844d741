// Any command line of the gateway, read as an independent scan of its synopsis reads it:
//   quorvel-gate [--term TYPE] [--timeout SECONDS] [--idle SECONDS] [--busy TEXT]
//                [--banner TEXT] [--utf8] HOST:PORT[,raw]
//   quorvel-gate --help | --version
//
// The arguments are taken in order. --help (or -h) and --version, where the scan meets them,
// end it with that query; --utf8 says the caller's terminal speaks UTF-8; "--" makes every
// argument after it positional; any other argument that begins with '-' is an option
// taking its value after '=' or as the next argument, whatever that is (the last one given
// counts), and an option of another name is refused, naming it; an option that ends the
// command line without its value is refused. Then, in this order: exactly one positional
// argument, an address as the connect: form takes it without ",utf8" (the line_binding
// target checks that reading), a terminal type of 1 to 40 printable ASCII characters
// without blanks, and each time digits with at most one '.' and at most three digits after
// it, above 0 and at most a year. A command line is taken with exactly those values, each
// option left out at its default; a refused one is refused for the first rule it breaks,
// the reason saying which.
//
// Input layout: the arguments after the program name, separated by NUL bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/gate/gate_options.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/nul_separated.h"
#include "host/lines/host_endpoint.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using app::gate::GateOptions;
using app::gate::SelfQuery;
using app::gate::UsageError;

constexpr int64_t kMostMilliseconds = int64_t{86400} * 365 * 1000;
constexpr size_t kMostDecimals = 3;
constexpr size_t kLongestType = 40;

// What an independent scan finds: a query, the lead of a refusal's reason, or the options.
struct Expected {
  std::optional<SelfQuery> query;
  std::optional<std::string> refusal;
  GateOptions options;
};

// SECONDS as milliseconds: digits with at most one '.', at most three digits after it, at
// least one digit in all, above 0 and at most a year.
std::optional<int64_t> Milliseconds(std::string_view text) {
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && decimals.empty()) return std::nullopt;
  if (decimals.size() > kMostDecimals) return std::nullopt;
  for (const std::string_view part : {whole, decimals}) {
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 12) return std::nullopt;  // far past a year
  int64_t millis = 0;
  for (const char c : whole) millis = millis * 10 + (c - '0');
  millis *= 1000;
  int64_t unit = 100;
  for (const char c : decimals) {
    millis += (c - '0') * unit;
    unit /= 10;
  }
  if (millis == 0 || millis > kMostMilliseconds) return std::nullopt;
  return millis;
}

bool TerminalType(std::string_view type) {
  if (type.empty() || type.size() > kLongestType) return false;
  for (const char c : type) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

Expected Scan(const std::vector<std::string>& args) {
  Expected out;
  std::optional<std::string> term, timeout, idle, busy, banner;
  const std::pair<std::string_view, std::optional<std::string>*> valued[] = {
      {"--term", &term}, {"--timeout", &timeout}, {"--idle", &idle}, {"--busy", &busy}, {"--banner", &banner},
  };
  std::vector<std::string> positional;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--help" || arg == "-h") {
      out.query = SelfQuery::Help;
      return out;
    }
    if (arg == "--version") {
      out.query = SelfQuery::Version;
      return out;
    }
    if (arg == "--utf8") {
      out.options.utf8 = true;
    } else if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
      break;
    } else if (arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
    } else {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      std::optional<std::string>* value = nullptr;
      for (const auto& [option, field] : valued) {
        if (option == name) value = field;
      }
      if (value == nullptr) {
        out.refusal = "unknown option " + arg;
        return out;
      }
      if (equals != std::string::npos) {
        *value = arg.substr(equals + 1);
      } else if (at + 1 < args.size()) {
        *value = args[++at];
      } else {
        out.refusal = name + " needs a value";
        return out;
      }
    }
  }
  if (positional.size() != 1) {
    out.refusal = positional.empty() ? "the other board's HOST:PORT is missing" : "one HOST:PORT only";
    return out;
  }
  const std::optional<host::lines::HostEndpoint> remote = host::lines::ParseConnectAddress(positional[0]);
  if (!remote) {
    out.refusal = "not HOST:PORT or HOST:PORT,raw";
    return out;
  }
  out.options.remote = *remote;
  if (term) {
    if (!TerminalType(*term)) {
      out.refusal = "--term needs";
      return out;
    }
    out.options.terminal_type = *term;
  }
  const std::pair<const std::optional<std::string>*, std::string_view> times[] = {{&timeout, "--timeout needs"},
                                                                                 {&idle, "--idle needs"}};
  for (const auto& [given, lead] : times) {
    if (!*given) continue;
    const std::optional<int64_t> millis = Milliseconds(**given);
    if (!millis) {
      out.refusal = std::string(lead);
      return out;
    }
    const machine::Nanos length = std::chrono::milliseconds(*millis);
    if (given == &timeout) {
      out.options.connect_timeout = length;
    } else {
      out.options.idle_limit = length;
    }
  }
  if (busy) out.options.busy_text = *busy;
  out.options.banner = banner;
  return out;
}

void CheckOptions(const GateOptions& read, const GateOptions& expected) {
  Check(read.remote == expected.remote);
  Check(read.terminal_type == expected.terminal_type);
  Check(read.connect_timeout == expected.connect_timeout);
  Check(read.idle_limit == expected.idle_limit);
  Check(read.busy_text == expected.busy_text);
  Check(read.banner == expected.banner);
  Check(read.utf8 == expected.utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = quorvel::fuzz::NulSeparated(std::string_view(reinterpret_cast<const char*>(data), size));
  const Expected expected = Scan(args);
  const auto read = app::gate::ReadGateOptions(args);
  if (expected.query) {
    const auto* query = std::get_if<SelfQuery>(&read);
    Check(query != nullptr && *query == *expected.query);
  } else if (expected.refusal) {
    const auto* error = std::get_if<UsageError>(&read);
    Check(error != nullptr && error->message.starts_with(*expected.refusal));
  } else {
    const auto* options = std::get_if<GateOptions>(&read);
    Check(options != nullptr);
    CheckOptions(*options, expected.options);
  }
  return 0;
}
