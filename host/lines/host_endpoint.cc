#include "host/lines/host_endpoint.h"

#include <algorithm>
#include <limits>

namespace quorvel::machine {
namespace {

constexpr std::string_view kTtyPrefix = "tty:";
constexpr std::string_view kListenPrefix = "listen:";
constexpr std::string_view kInheritedPrefix = "fd:";
constexpr std::string_view kStdioForm = "stdio";
constexpr std::string_view kRawSuffix = ",raw";
constexpr uint16_t kHighestPort = std::numeric_limits<uint16_t>::max();

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view value, std::string_view prefix) {
  return value.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), value.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

bool EndsWithIgnoringCase(std::string_view value, std::string_view suffix) {
  return value.size() >= suffix.size() &&
         StartsWithIgnoringCase(value.substr(value.size() - suffix.size()), suffix);
}

// A decimal number of 1 or more digits, at most `highest`.
std::optional<int64_t> ReadNumber(std::string_view digits, int64_t highest) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > highest) return std::nullopt;
  }
  return value;
}

// Takes a trailing ",raw" off `rest`; true when there was one.
bool TakeRawSuffix(std::string_view& rest) {
  if (!EndsWithIgnoringCase(rest, kRawSuffix)) return false;
  rest.remove_suffix(kRawSuffix.size());
  return true;
}

// HOST:PORT, HOST being a name, an IPv4 address, an IPv6 address in brackets or empty.
std::optional<HostEndpoint> ReadListen(std::string_view rest) {
  HostEndpoint endpoint;
  endpoint.kind = HostEndpointKind::Listen;
  endpoint.telnet = !TakeRawSuffix(rest);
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
  endpoint.host = std::string(host);
  endpoint.port = static_cast<uint16_t>(*port);
  return endpoint;
}

std::optional<HostEndpoint> ReadInherited(std::string_view rest) {
  HostEndpoint endpoint;
  endpoint.kind = HostEndpointKind::Inherited;
  endpoint.telnet = !TakeRawSuffix(rest);
  const std::optional<int64_t> fd = ReadNumber(rest, std::numeric_limits<int>::max());
  if (!fd) return std::nullopt;
  endpoint.fd = static_cast<int>(*fd);
  return endpoint;
}

}  // namespace

std::optional<HostEndpoint> ParseHostEndpoint(std::string_view value) {
  if (StartsWithIgnoringCase(value, kTtyPrefix)) {
    const std::string_view path = value.substr(kTtyPrefix.size());
    if (path.empty()) return std::nullopt;
    HostEndpoint endpoint;
    endpoint.kind = HostEndpointKind::Tty;
    endpoint.path = std::string(path);
    return endpoint;
  }
  if (StartsWithIgnoringCase(value, kListenPrefix)) {
    return ReadListen(value.substr(kListenPrefix.size()));
  }
  if (StartsWithIgnoringCase(value, kInheritedPrefix)) {
    return ReadInherited(value.substr(kInheritedPrefix.size()));
  }
  if (value.size() == kStdioForm.size() && StartsWithIgnoringCase(value, kStdioForm)) {
    HostEndpoint endpoint;
    endpoint.kind = HostEndpointKind::Stdio;
    return endpoint;
  }
  return std::nullopt;
}

}  // namespace quorvel::machine
