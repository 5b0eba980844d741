#include "host/lines/line_settings.h"

#include <algorithm>

namespace quorvel::machine {
namespace {

constexpr std::string_view kSettingPrefix = "QUORVEL_COM";
constexpr std::string_view kNoUartForm = "none";
constexpr std::string_view kLocalForm = "local";
constexpr std::string_view kAcceptedForms = "accepted forms are \"none\" (or unset), \"local\", ";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// A value is quoted in the message up to this many bytes.
constexpr std::size_t kQuotedValueLimit = 40;

bool SameIgnoringCase(std::string_view value, std::string_view form) {
  return value.size() == form.size() &&
         std::equal(value.begin(), value.end(), form.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

// The value as it may stand in a one-line message: printable ASCII as it is, every other
// byte (and the backslash and quote) escaped, cut after kQuotedValueLimit bytes.
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size() && i < kQuotedValueLimit; ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      out.push_back(static_cast<char>(byte));
    } else {
      out += "\\x";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  if (value.size() > kQuotedValueLimit) out += "...";
  out += "\"";
  return out;
}

// The port of `settings` before `port` that already holds what `endpoint` needs for
// itself alone (standard input and output, or an inherited descriptor); 0 when none does.
int EarlierHolder(const LineSettings& settings, int port, const HostEndpoint& endpoint) {
  for (int earlier = 1; earlier < port; ++earlier) {
    const std::optional<HostEndpoint>& other = settings.endpoints[earlier - 1];
    if (!other || other->kind != endpoint.kind) continue;
    if (endpoint.kind == HostEndpointKind::Stdio) return earlier;
    if (endpoint.kind == HostEndpointKind::Inherited && other->fd == endpoint.fd) return earlier;
  }
  return 0;
}

}  // namespace

std::string LineSettingName(int port_number) {
  return std::string(kSettingPrefix) + std::to_string(port_number);
}

std::variant<LineSettings, LineSettingsError> ReadLineSettings(const SettingLookup& lookup) {
  LineSettings settings;
  for (int port = 1; port <= kSerialPortCount; ++port) {
    const std::string name = LineSettingName(port);
    const std::optional<std::string> value = lookup(name);
    LineBinding& binding = settings.ports[port - 1];
    if (!value || value->empty() || SameIgnoringCase(*value, kNoUartForm)) {
      binding = LineBinding::NoUart;
    } else if (SameIgnoringCase(*value, kLocalForm)) {
      binding = LineBinding::Local;
    } else if (const std::optional<HostEndpoint> endpoint = ParseHostEndpoint(*value)) {
      if (const int holder = EarlierHolder(settings, port, *endpoint)) {
        return LineSettingsError{name + "=" + Quoted(*value) + " is already bound to " +
                                 LineSettingName(holder)};
      }
      binding = LineBinding::Host;
      settings.endpoints[port - 1] = *endpoint;
    } else {
      return LineSettingsError{name + "=" + Quoted(*value) + " is not a line binding; " +
                               std::string(kAcceptedForms) + std::string(kHostEndpointForms)};
    }
  }
  return settings;
}

}  // namespace quorvel::machine
