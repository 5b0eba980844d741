#include "app/node/command_line_error.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/node/node_log.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/line_settings.h"
#include "machine/pc/serial_ports.h"

namespace quorvel::app::node {
namespace {

// The descriptors the bindings the runner may be given name (fd:N): the caller may be on
// any of them.
std::vector<int> BoundDescriptors(const std::optional<std::string>& line) {
  std::vector<std::optional<std::string>> bindings{line};
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const char* value = std::getenv(host::lines::LineSettingName(port).c_str());
    if (value != nullptr) bindings.emplace_back(value);
  }
  std::vector<int> descriptors;
  for (const auto& binding : bindings) {
    if (!binding) continue;
    const auto endpoint = host::lines::ParseHostEndpoint(*binding);
    if (endpoint && endpoint->kind == host::lines::HostEndpointKind::Inherited) descriptors.push_back(endpoint->fd);
  }
  return descriptors;
}

}  // namespace

void ReportCommandLineError(const UsageError& error) {
  const NodeLog log(std::string(), error.log, !StandardErrorIsCallers(BoundDescriptors(error.line)));
  log.Write("the command line is wrong: " + error.message + " (see quorvel-node --help)");
}

}  // namespace quorvel::app::node
