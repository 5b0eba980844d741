// Any values of the settings QUORVEL_COM1 .. QUORVEL_COM4, each also read alone as the node
// runner reads --line and as the gateway reads its HOST:PORT[,raw].
//
// Every value is an endpoint or nothing by an independent reading of the forms: the form's
// name in any case, then tty: a path of one byte or more taken as written; listen: and
// connect: HOST:PORT at the last ':' (PORT one digit or more, at most 65535; HOST in
// brackets or holding none of '[', ']', ':'; a connection needs a HOST and a PORT above 0);
// fd: one digit or more, at most the largest int; stdio alone. The socket forms may end in
// ",raw" and ",utf8", each once, in either order and any case; stdio in ",utf8" only; tty:
// takes both as part of its path. An fd: endpoint reads back from the value the runner
// writes for it. HOST:PORT[,raw] as the gateway takes it is the connect: form without
// ",utf8".
//
// The four settings read together for the door's port give, port by port, no UART for a
// value unset, empty or "none", a local line for "local" (both in any case), an endpoint for
// the forms above, or else a refusal, which names the setting and quotes its value: at most
// 80 of its bytes, each outside printable ASCII (and '"', '\') as \xHH, a longer one ending
// in "...", the whole reason one printable line. The door's port is read first and its
// refusal is the error of the whole reading; another port's refusal leaves that port without
// a UART. Standard input and output, and one inherited descriptor, serve one port only: the
// door's port, or else the lowest to name them; a later one is refused, naming it.
//
// Input layout: a byte whose bits 0 to 3 say which of QUORVEL_COM1 .. QUORVEL_COM4 are set
// and bits 4 to 6 the door's port (1 to 4; 0 or 5 to 7 none of them), then the values of
// the set ones in port order, separated by NUL bytes (neither the environment nor an
// argument can hold one); a setting without a value of its own is set and empty.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/nul_separated.h"
#include "fuzz/one_printable_line.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/line_settings.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::OnePrintableLine;
using namespace quorvel::host::lines;

constexpr int kPorts = 4;
constexpr size_t kQuotedBytes = 80;
constexpr int64_t kHighestPort = std::numeric_limits<uint16_t>::max();
constexpr int64_t kHighestDescriptor = std::numeric_limits<int>::max();

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// `value` without the form name `form` (in any case) it begins with; nothing when it does not.
std::optional<std::string_view> After(std::string_view value, std::string_view form) {
  if (value.size() < form.size() || !SameLetters(value.substr(0, form.size()), form)) return std::nullopt;
  return value.substr(form.size());
}

// One digit or more, at most `highest`.
std::optional<int64_t> Digits(std::string_view text, int64_t highest) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > highest) return std::nullopt;
  }
  return value;
}

// The endings a socket form may have, and what each says.
struct Ending {
  std::string_view text;
  bool raw;
  bool utf8;
};
constexpr std::array<Ending, 5> kEndings{{
    {"", false, false},
    {",raw", true, false},
    {",utf8", false, true},
    {",raw,utf8", true, true},
    {",utf8,raw", true, true},
}};

// HOST:PORT of `kind`, with no ending.
std::optional<HostEndpoint> HostAndPortOf(HostEndpointKind kind, std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> port = Digits(text.substr(colon + 1), kHighestPort);
  std::string_view host = text.substr(0, colon);
  if (!port) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string_view::npos) {
    return std::nullopt;
  }
  if (kind == HostEndpointKind::Connect && (host.empty() || *port == 0)) return std::nullopt;
  HostEndpoint endpoint;
  endpoint.kind = kind;
  endpoint.host = std::string(host);
  endpoint.port = static_cast<uint16_t>(*port);
  return endpoint;
}

std::optional<HostEndpoint> DescriptorOf(std::string_view text) {
  const std::optional<int64_t> fd = Digits(text, kHighestDescriptor);
  if (!fd) return std::nullopt;
  HostEndpoint endpoint;
  endpoint.kind = HostEndpointKind::Inherited;
  endpoint.fd = static_cast<int>(*fd);
  return endpoint;
}

// A socket form's rest: what it says before one of the endings. At most one ending leaves
// a reading (what is before an ending ends in a digit, and an ending in a letter), which
// the check makes sure of.
template <typename Read>
std::optional<HostEndpoint> WithEnding(std::string_view rest, Read read) {
  std::optional<HostEndpoint> found;
  for (const Ending& ending : kEndings) {
    if (rest.size() < ending.text.size() || !SameLetters(rest.substr(rest.size() - ending.text.size()), ending.text)) {
      continue;
    }
    std::optional<HostEndpoint> endpoint = read(rest.substr(0, rest.size() - ending.text.size()));
    if (!endpoint) continue;
    Check(!found);
    endpoint->telnet = !ending.raw;
    endpoint->utf8 = ending.utf8;
    found = endpoint;
  }
  return found;
}

std::optional<HostEndpoint> EndpointOf(std::string_view value) {
  if (const auto path = After(value, "tty:")) {
    if (path->empty()) return std::nullopt;
    HostEndpoint endpoint;
    endpoint.kind = HostEndpointKind::Tty;
    endpoint.path = std::string(*path);
    return endpoint;
  }
  if (const auto rest = After(value, "listen:")) {
    return WithEnding(*rest, [](std::string_view text) { return HostAndPortOf(HostEndpointKind::Listen, text); });
  }
  if (const auto rest = After(value, "connect:")) {
    return WithEnding(*rest, [](std::string_view text) { return HostAndPortOf(HostEndpointKind::Connect, text); });
  }
  if (const auto rest = After(value, "fd:")) return WithEnding(*rest, DescriptorOf);
  for (const bool utf8 : {false, true}) {
    if (SameLetters(value, utf8 ? "stdio,utf8" : "stdio")) {
      HostEndpoint endpoint;
      endpoint.utf8 = utf8;
      return endpoint;
    }
  }
  return std::nullopt;
}

// The text between the first '"' of `reason` and the '"' that closes it, read back:
// every \xHH one byte. Nothing when it is not quoted text of that form.
std::optional<std::string> Unquoted(std::string_view reason, std::string_view& after) {
  const size_t open = reason.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string bytes;
  for (size_t at = open + 1; at < reason.size(); ++at) {
    const char c = reason[at];
    if (c == '"') {
      after = reason.substr(at + 1);
      return bytes;
    }
    if (c != '\\') {
      bytes.push_back(c);
      continue;
    }
    if (at + 3 >= reason.size() || reason[at + 1] != 'x') return std::nullopt;
    const auto hex = [](char digit) -> int {
      if (digit >= '0' && digit <= '9') return digit - '0';
      if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
      return -1;
    };
    const int high = hex(reason[at + 2]);
    const int low = hex(reason[at + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // Only what cannot stand as it is comes escaped.
    Check(byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\');
    bytes.push_back(static_cast<char>(byte));
    at += 3;
  }
  return std::nullopt;
}

// A refusal of `name`'s value `value`: one printable line "NAME=" and the value quoted,
// then `rest_begins`.
void CheckRefusal(const std::string& reason, const std::string& name, std::string_view value,
                  std::string_view rest_begins) {
  Check(OnePrintableLine(reason));
  Check(reason.starts_with(name + "=\""));
  std::string_view after;
  const std::optional<std::string> quoted = Unquoted(reason, after);
  Check(quoted && *quoted == std::string(value.substr(0, kQuotedBytes)) + (value.size() > kQuotedBytes ? "..." : ""));
  Check(after.starts_with(rest_begins));
}

// The four settings read for a door whose command line names `door_port` (0: none of the
// four): the door's port read first, then the others in order.
void CheckSettings(const std::array<std::optional<std::string>, kPorts>& values, int door_port) {
  const auto read = ReadLineSettings(
      [&values](std::string_view name) -> std::optional<std::string> {
        for (int port = 1; port <= kPorts; ++port) {
          if (name == LineSettingName(port)) return values[static_cast<size_t>(port - 1)];
        }
        Check(false);  // only the four settings are asked for
        return std::nullopt;
      },
      door_port);
  std::vector<int> order;
  if (door_port >= 1 && door_port <= kPorts) order.push_back(door_port);
  for (int port = 1; port <= kPorts; ++port) {
    if (port != door_port) order.push_back(port);
  }
  LineSettings expected;
  // The reason a port's value is refused for, checked against what was read; nothing when
  // it is taken.
  std::array<std::optional<std::string>, kPorts> reasons;
  for (const int port : order) {
    const size_t index = static_cast<size_t>(port - 1);
    const std::string name = "QUORVEL_COM" + std::to_string(port);
    Check(LineSettingName(port) == name);
    const std::optional<std::string>& value = values[index];
    if (!value || value->empty() || SameLetters(*value, "none")) {
      expected.ports[index] = LineBinding::NoUart;
      continue;
    }
    if (SameLetters(*value, "local")) {
      expected.ports[index] = LineBinding::Local;
      continue;
    }
    const std::optional<HostEndpoint> endpoint = EndpointOf(*value);
    if (!endpoint) {
      reasons[index] = " is not a line binding; ";
      continue;
    }
    int holder = 0;
    for (int earlier = 1; earlier <= kPorts && holder == 0; ++earlier) {
      const std::optional<HostEndpoint>& other = expected.endpoints[static_cast<size_t>(earlier - 1)];
      const bool shared = other && other->kind == endpoint->kind &&
                          (endpoint->kind == HostEndpointKind::Stdio ||
                           (endpoint->kind == HostEndpointKind::Inherited && other->fd == endpoint->fd));
      if (shared) holder = earlier;
    }
    if (holder != 0) {
      reasons[index] = " is already bound to QUORVEL_COM" + std::to_string(holder);
      continue;
    }
    expected.ports[index] = LineBinding::Host;
    expected.endpoints[index] = endpoint;
  }
  const auto check_reason = [&](const std::string& reason, int port) {
    const size_t index = static_cast<size_t>(port - 1);
    CheckRefusal(reason, "QUORVEL_COM" + std::to_string(port), *values[index], *reasons[index]);
    if (reasons[index]->starts_with(" is already")) Check(reason.ends_with(*reasons[index]));
  };
  // Only the door's port decides the run; another port's refusal leaves it without a UART.
  if (door_port >= 1 && door_port <= kPorts && reasons[static_cast<size_t>(door_port - 1)]) {
    const auto* error = std::get_if<LineSettingsError>(&read);
    Check(error != nullptr);
    check_reason(error->message, door_port);
    return;
  }
  const auto* settings = std::get_if<LineSettings>(&read);
  Check(settings != nullptr);
  for (int port = 1; port <= kPorts; ++port) {
    const size_t index = static_cast<size_t>(port - 1);
    Check(settings->refused[index].has_value() == reasons[index].has_value());
    if (reasons[index]) check_reason(*settings->refused[index], port);
  }
  expected.refused = settings->refused;
  Check(*settings == expected);
}

// One value as every reader of the syntax reads it.
void CheckValue(std::string_view value) {
  const std::optional<HostEndpoint> expected = EndpointOf(value);
  const std::optional<HostEndpoint> read = ParseHostEndpoint(value);
  Check(read == expected);
  if (read && read->kind == HostEndpointKind::Inherited) {
    Check(ParseHostEndpoint(InheritedEndpointValue(read->fd, read->telnet, read->utf8)) == read);
  }
  std::optional<HostEndpoint> address = EndpointOf("connect:" + std::string(value));
  if (address && address->utf8) address.reset();
  Check(ParseConnectAddress(value) == address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t set = data[0];
  const int door_port = (set >> 4) & 7;  // 0, or 5 to 7: a port none of the four
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::array<std::optional<std::string>, kPorts> values;
  for (size_t port = 0; port < kPorts; ++port) {
    if (((set >> port) & 1) == 0) continue;
    values[port] = quorvel::fuzz::TakeValue(rest);
    CheckValue(*values[port]);
  }
  CheckSettings(values, door_port);
  return 0;
}
