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

// The port of `settings` read already that holds what `endpoint` needs for itself alone
// (standard input and output, or an inherited descriptor); 0 when none does.
int EarlierHolder(const LineSettings& settings, const HostEndpoint& endpoint) {
  for (int other_port = 1; other_port <= machine::pc::kSerialPortCount; ++other_port) {
    const std::optional<HostEndpoint>& other = settings.endpoints[IndexOf(other_port)];
    if (!other || other->kind != endpoint.kind) continue;
    if (endpoint.kind == HostEndpointKind::Stdio) return other_port;
    if (endpoint.kind == HostEndpointKind::Inherited && other->fd == endpoint.fd) return other_port;
  }
  return 0;
}

// Reads the setting of `port` into `settings`; the reason when it is none of the forms.
std::optional<std::string> ReadPortSetting(const SettingLookup& lookup, int port, LineSettings& settings) {
  const std::string name = LineSettingName(port);
  const std::optional<std::string> value = lookup(name);
  LineBinding& binding = settings.ports[IndexOf(port)];
  if (!value || value->empty() || machine::SameIgnoringCase(*value, kNoUartForm)) {
    binding = LineBinding::NoUart;
  } else if (machine::SameIgnoringCase(*value, kLocalForm)) {
    binding = LineBinding::Local;
  } else if (const std::optional<HostEndpoint> endpoint = ParseHostEndpoint(*value)) {
    if (const int holder = EarlierHolder(settings, *endpoint)) {
      return name + "=" + Quoted(*value) + " is already bound to " + LineSettingName(holder);
    }
    binding = LineBinding::Host;
    settings.endpoints[IndexOf(port)] = *endpoint;
  } else {
    return name + "=" + Quoted(*value) + " is not a line binding; " + std::string(kAcceptedForms) +
           std::string(kHostEndpointForms);
  }
  return std::nullopt;
}

}  // namespace

std::string LineSettingName(int port_number) {
  return std::string(kSettingPrefix) + std::to_string(port_number);
}

std::variant<LineSettings, LineSettingsError> ReadLineSettings(const SettingLookup& lookup, int door_port) {
  LineSettings settings;
  const bool door_port_valid = door_port >= 1 && door_port <= machine::pc::kSerialPortCount;
  // The door's port first, so that what serves one port only is the door's.
  if (door_port_valid) {
    if (auto refused = ReadPortSetting(lookup, door_port, settings)) return LineSettingsError{std::move(*refused)};
  }
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    if (door_port_valid && port == door_port) continue;
    settings.refused[IndexOf(port)] = ReadPortSetting(lookup, port, settings);
  }
  return settings;
}

}  // namespace quorvel::host::lines
