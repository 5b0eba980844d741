/*
 * Turns the four port settings into a LineSettings, or into the message for the first one that
 * cannot be used. ReadLineSettings goes through the ports in rising order, and EarlierHolder
 * relies on that order to find a clash with a port already read.
 */
#include "host/lines/line_settings.h"

#include "machine/ascii_case.h"
#include "host/lines/quoted_text.h"

namespace quorvel::host::lines {
namespace {

constexpr std::string_view kSettingPrefix = "QUORVEL_COM";
constexpr std::string_view kNoUartForm = "none";
constexpr std::string_view kLocalForm = "local";
constexpr std::string_view kAcceptedForms = "accepted forms are \"none\" (or unset), \"local\", ";

// Where port `port` (1 to 4) stands in the settings' arrays.
std::size_t IndexOf(int port) { return static_cast<std::size_t>(port - 1); }

// The port of `settings` before `port` that already holds what `endpoint` needs for
// itself alone (standard input and output, or an inherited descriptor); 0 when none does.
int EarlierHolder(const LineSettings& settings, int port, const HostEndpoint& endpoint) {
  // Only ports below `port` are filled in yet. With fd:5 on ports 1 and 3, reading port 3 returns
  // 1, while fd:5 and fd:6 do not clash. The other kinds match neither test and give 0.
  for (int earlier = 1; earlier < port; ++earlier) {
    const std::optional<HostEndpoint>& other = settings.endpoints[IndexOf(earlier)];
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
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const std::string name = LineSettingName(port);
    const std::optional<std::string> value = lookup(name);
    LineBinding& binding = settings.ports[IndexOf(port)];
    // The null test must come first, as the later ones dereference `value`. For "none" and "local"
    // the endpoint entry stays empty, and OpenHostLines reads it that way.
    if (!value || value->empty() || machine::SameIgnoringCase(*value, kNoUartForm)) {
      binding = LineBinding::NoUart;
    } else if (machine::SameIgnoringCase(*value, kLocalForm)) {
      binding = LineBinding::Local;
    } else if (const std::optional<HostEndpoint> endpoint = ParseHostEndpoint(*value)) {
      // Ports start at 1, so any holder is nonzero and 0 is free to mean none.
      if (const int holder = EarlierHolder(settings, port, *endpoint)) {
        return LineSettingsError{name + "=" + Quoted(*value) + " is already bound to " +
                                 LineSettingName(holder)};
      }
      binding = LineBinding::Host;
      settings.endpoints[IndexOf(port)] = *endpoint;
    } else {
      return LineSettingsError{name + "=" + Quoted(*value) + " is not a line binding; " +
                               std::string(kAcceptedForms) + std::string(kHostEndpointForms)};
    }
  }
  return settings;
}

}  // namespace quorvel::host::lines
