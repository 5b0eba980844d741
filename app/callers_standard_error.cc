/*
 * Takes the identity of standard error once, then walks the serial ports' settings, turns each
 * into an endpoint and compares the files behind it until one matches. Ports without a setting, or
 * with one that does not parse, are passed over.
 */
#include "app/callers_standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/lines/host_endpoint.h"
#include "machine/pc/serial_ports.h"

namespace quorvel::app {
namespace {

// An open file as the kernel names it.
struct FileIdentity {
  // An inode number is unique only within its device, so both are compared.
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// stat follows symbolic links, so a link to a terminal gives the terminal's own identity.
std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// The files a binding gives its caller; none for the sockets the door makes itself.
std::vector<std::optional<FileIdentity>> CallerFiles(const host::lines::HostEndpoint& endpoint) {
  switch (endpoint.kind) {
    case host::lines::HostEndpointKind::Stdio:
      return {IdentityOfDescriptor(STDIN_FILENO), IdentityOfDescriptor(STDOUT_FILENO)};
    case host::lines::HostEndpointKind::Inherited:
      return {IdentityOfDescriptor(endpoint.fd)};
    case host::lines::HostEndpointKind::Tty:
      return {IdentityOfPath(endpoint.path)};
    case host::lines::HostEndpointKind::Listen:
    case host::lines::HostEndpointKind::Connect:
      break;
  }
  return {};
}

}  // namespace

bool StandardErrorIsCallersLine(const host::lines::SettingLookup& settings) {
  const std::optional<FileIdentity> error = IdentityOfDescriptor(STDERR_FILENO);
  // Must return here: an empty identity would equal that of a caller's file that could not be
  // examined.
  if (!error) return false;
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const std::optional<std::string> value = settings(host::lines::LineSettingName(port));
    if (!value) continue;
    const std::optional<host::lines::HostEndpoint> endpoint = host::lines::ParseHostEndpoint(*value);
    if (!endpoint) continue;
    for (const std::optional<FileIdentity>& file : CallerFiles(*endpoint)) {
      // A file without an identity never matches, since `error` holds one.
      if (file == error) return true;
    }
  }
  return false;
}

}  // namespace quorvel::app
