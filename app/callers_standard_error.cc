/*
 * Compares the identity of standard error with the identities of the files that the port settings
 * hand to callers, and stops at the first match. Each port's setting is parsed on its own, and one
 * that is absent or does not parse is passed over. Nothing is kept between calls.
 */
#include "app/callers_standard_error.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/lines/host_endpoint.h"
#include "host/same_file.h"
#include "machine/pc/serial_ports.h"

namespace quorvel::app {
namespace {

// The files a binding gives its caller; none for the sockets the door makes itself.
std::vector<std::optional<host::FileIdentity>> CallerFiles(const host::lines::HostEndpoint& endpoint) {
  switch (endpoint.kind) {
    case host::lines::HostEndpointKind::Stdio:
      return {host::IdentityOfDescriptor(STDIN_FILENO), host::IdentityOfDescriptor(STDOUT_FILENO)};
    case host::lines::HostEndpointKind::Inherited:
      return {host::IdentityOfDescriptor(endpoint.fd)};
    case host::lines::HostEndpointKind::Tty:
      return {host::IdentityOfPath(endpoint.path)};
    case host::lines::HostEndpointKind::Listen:
    case host::lines::HostEndpointKind::Connect:
      break;
  }
  return {};
}

}  // namespace

bool StandardErrorIsCallersLine(const host::lines::SettingLookup& settings) {
  const std::optional<host::FileIdentity> error = host::IdentityOfDescriptor(STDERR_FILENO);
  // A closed standard error must end here: an empty identity would equal the empty one of a
  // caller's file that cannot be identified, and the comparison below would wrongly match.
  if (!error) return false;
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const std::optional<std::string> value = settings(host::lines::LineSettingName(port));
    if (!value) continue;
    const std::optional<host::lines::HostEndpoint> endpoint = host::lines::ParseHostEndpoint(*value);
    if (!endpoint) continue;
    for (const std::optional<host::FileIdentity>& file : CallerFiles(*endpoint)) {
      if (file == error) return true;
    }
  }
  return false;
}

}  // namespace quorvel::app
