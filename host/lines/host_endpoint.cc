/*
 * Reads the text of a line setting into a HostEndpoint and writes addresses and inherited
 * descriptors back as text. ParseHostEndpoint chooses the form by its prefix and passes the
 * remainder to ReadHostAndPort or ReadInherited, which first strip the trailing flags and then
 * read the numbers. A value that fits no form gives nothing, without a reason. No socket or
 * descriptor is touched here; only the spelling is checked.
 */
#include "host/lines/host_endpoint.h"

#include <limits>

#include "machine/ascii_case.h"

namespace quorvel::host::lines {
namespace {

constexpr std::string_view kTtyPrefix = "tty:";
constexpr std::string_view kListenPrefix = "listen:";
constexpr std::string_view kConnectPrefix = "connect:";
constexpr std::string_view kInheritedPrefix = "fd:";
constexpr std::string_view kStdioForm = "stdio";
constexpr std::string_view kRawSuffix = ",raw";
constexpr std::string_view kUtf8Suffix = ",utf8";
constexpr uint16_t kHighestPort = std::numeric_limits<uint16_t>::max();

// A decimal number of 1 or more digits, at most `highest`.
std::optional<int64_t> ReadNumber(std::string_view digits, int64_t highest) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the value stays small enough never to overflow: with a limit of
    // 65535, "70000" is refused at its fifth digit. Leading zeros are accepted.
    if (value > highest) return std::nullopt;
  }
  return value;
}

// The flags a value may end in, each at most once and in either order.
struct Flags {
  bool raw = false;
  bool utf8 = false;
};

// Takes the trailing ",raw" and ",utf8" off `rest`.
Flags TakeFlags(std::string_view& rest) {
  // Works from the end inwards: "bbs:23,raw,utf8" loses ",utf8", then ",raw", and leaves "bbs:23".
  // A repeated flag stays in `rest`, where the caller's number or form check refuses it.
  Flags flags;
  for (;;) {
    if (!flags.raw && machine::EndsWithIgnoringCase(rest, kRawSuffix)) {
      flags.raw = true;
      rest.remove_suffix(kRawSuffix.size());
    } else if (!flags.utf8 && machine::EndsWithIgnoringCase(rest, kUtf8Suffix)) {
      flags.utf8 = true;
      rest.remove_suffix(kUtf8Suffix.size());
    } else {
      return flags;
    }
  }
}

// HOST:PORT, HOST being a name, an IPv4 address, an IPv6 address in brackets or, where
// `kind` listens, empty; a connection needs a port other than 0.
std::optional<HostEndpoint> ReadHostAndPort(HostEndpointKind kind, std::string_view rest) {
  HostEndpoint endpoint;
  endpoint.kind = kind;
  const Flags flags = TakeFlags(rest);
  endpoint.telnet = !flags.raw;
  endpoint.utf8 = flags.utf8;
  // The last colon divides host from port, so "[::1]:23" splits after the bracket.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  const std::optional<int64_t> port = ReadNumber(rest.substr(colon + 1), kHighestPort);
  if (!port) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  // Tested once the brackets are off, so "[]:23" counts as an empty host too.
  if (kind == HostEndpointKind::Connect && (host.empty() || *port == 0)) return std::nullopt;
  endpoint.host = std::string(host);
  endpoint.port = static_cast<uint16_t>(*port);
  return endpoint;
}

// The descriptor number with its flags: "3,raw" gives descriptor 3 without telnet. Whether that
// descriptor is open is not looked at.
std::optional<HostEndpoint> ReadInherited(std::string_view rest) {
  HostEndpoint endpoint;
  endpoint.kind = HostEndpointKind::Inherited;
  const Flags flags = TakeFlags(rest);
  endpoint.telnet = !flags.raw;
  endpoint.utf8 = flags.utf8;
  const std::optional<int64_t> fd = ReadNumber(rest, std::numeric_limits<int>::max());
  if (!fd) return std::nullopt;
  endpoint.fd = static_cast<int>(*fd);
  return endpoint;
}

}  // namespace

// A colon in the host marks an IPv6 address, which gets brackets so that its port can be told
// apart: "::1" and 23 give "[::1]:23", an empty host ":23".
std::string HostAndPort(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The inverse of the "fd:" form in ParseHostEndpoint: 3 without telnet but with utf8 gives
// "fd:3,raw,utf8". Telnet is the unmarked case, so only its absence is written.
std::string InheritedEndpointValue(int fd, bool telnet, bool utf8) {
  return std::string(kInheritedPrefix) + std::to_string(fd) + (telnet ? "" : std::string(kRawSuffix)) +
         (utf8 ? std::string(kUtf8Suffix) : "");
}

// Takes the address without a "connect:" prefix. ",raw" is allowed, but ",utf8" makes the whole
// value invalid.
std::optional<HostEndpoint> ParseConnectAddress(std::string_view host_and_port) {
  std::optional<HostEndpoint> endpoint = ReadHostAndPort(HostEndpointKind::Connect, host_and_port);
  if (endpoint && endpoint->utf8) return std::nullopt;
  return endpoint;
}

std::optional<HostEndpoint> ParseHostEndpoint(std::string_view value) {
  if (machine::StartsWithIgnoringCase(value, kTtyPrefix)) {
    // The path is kept whole: flags are not stripped, so a trailing ",raw" would be part of the
    // file name.
    const std::string_view path = value.substr(kTtyPrefix.size());
    if (path.empty()) return std::nullopt;
    HostEndpoint endpoint;
    endpoint.kind = HostEndpointKind::Tty;
    endpoint.path = std::string(path);
    return endpoint;
  }
  if (machine::StartsWithIgnoringCase(value, kListenPrefix)) {
    return ReadHostAndPort(HostEndpointKind::Listen, value.substr(kListenPrefix.size()));
  }
  if (machine::StartsWithIgnoringCase(value, kConnectPrefix)) {
    return ReadHostAndPort(HostEndpointKind::Connect, value.substr(kConnectPrefix.size()));
  }
  if (machine::StartsWithIgnoringCase(value, kInheritedPrefix)) {
    return ReadInherited(value.substr(kInheritedPrefix.size()));
  }
  std::string_view rest = value;
  const Flags flags = TakeFlags(rest);
  // "stdio,utf8" is accepted, while ",raw" makes the value match no form at all.
  if (!flags.raw && machine::SameIgnoringCase(rest, kStdioForm)) {
    HostEndpoint endpoint;
    endpoint.kind = HostEndpointKind::Stdio;
    endpoint.utf8 = flags.utf8;
    return endpoint;
  }
  return std::nullopt;
}

}  // namespace quorvel::host::lines
