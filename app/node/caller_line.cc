/*
 * Turns a binding into the setting the door is given and the descriptor the target runs on. For a
 * connect: value, OpenCallerLine makes the connection itself and rewrites the setting to name the
 * open descriptor. The CallerLine owns that connection, so it must live until the programs that
 * use it have been started. HandedOverFlags has to be constructed before MakeBlocking changes the
 * same descriptor, or it would note the changed flags.
 */
#include "app/node/caller_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/node/callers_descriptor.h"
#include "door/command_line.h"
#include "host/host_clock.h"
#include "host/lines/board_connection.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/line_settings.h"
#include "host/lines/quoted_text.h"
#include "machine/ascii_case.h"
#include "machine/pc/serial_ports.h"
#include "runtime/text.h"

namespace quorvel::app::node {
namespace {

constexpr std::string_view kConnectPrefix = "connect:";
constexpr std::string_view kStdio = "stdio";

// The door's own bounded connect, then kept open over exec: the runner hands the socket to
// the door (as fd:K) and to the target, each a program it starts.
std::variant<host::HostDescriptor, std::string> ConnectToBoard(const host::lines::HostEndpoint& board) {
  const host::HostClock clock;
  auto connected = host::lines::ConnectToBoard(board.host, board.port, clock);
  if (auto* reason = std::get_if<std::string>(&connected)) return std::move(*reason);
  host::HostDescriptor socket_fd(std::get<int>(connected));
  if (fcntl(socket_fd.Get(), F_SETFD, 0) != 0) return std::string("cannot keep the board's connection: ") + std::strerror(errno);
  return socket_fd;
}

}  // namespace

std::optional<int> DoorPortNumber(const std::vector<std::string>& fields) {
  std::vector<const char*> argv;
  // The pointers borrow the strings in fields, which must stay unchanged until the command text is
  // built.
  for (const std::string& field : fields) argv.push_back(field.c_str());
  const int16_t port = door::PortOfCommandLine(rt::GetCommandText(argv));
  if (port < 1 || port > machine::pc::kSerialPortCount) return std::nullopt;
  return port;
}

std::variant<CallerLine, std::string> OpenCallerLine(std::optional<int> port, const LineBinding& binding) {
  CallerLine line;
  // Without a port the setting stays empty and the descriptor -1, whatever the binding says.
  if (!port) return line;
  line.setting_name = host::lines::LineSettingName(*port);
  const std::optional<std::string>& value = binding.value;
  line.setting = value.value_or(std::string(kStdio));
  if (!value) return line;
  const auto endpoint = host::lines::ParseHostEndpoint(*value);
  if (endpoint && endpoint->kind == host::lines::HostEndpointKind::Inherited) {
    if (auto reason = CallersDescriptorRefusal(endpoint->fd)) {
      // With said empty, source "--line" and value "fd:7", the reason starts "--line=fd:7: ".
      return (binding.said.empty() ? binding.source + "=" + *value : binding.said) + ": " + *reason;
    }
    // Only the number is noted: connection stays empty, so the line does not own a descriptor the
    // board passed.
    line.descriptor = endpoint->fd;
  } else if (endpoint && endpoint->kind == host::lines::HostEndpointKind::Connect) {
    auto connected = ConnectToBoard(*endpoint);
    if (auto* reason = std::get_if<std::string>(&connected)) return binding.source + ": " + *reason;
    line.connection = std::move(std::get<host::HostDescriptor>(connected));
    line.descriptor = line.connection.Get();
    // The endpoint's telnet and utf8 choices are carried over, so the door treats the bytes as it
    // would on its own connection.
    line.setting = host::lines::InheritedEndpointValue(line.descriptor, endpoint->telnet, endpoint->utf8);
  } else if (machine::StartsWithIgnoringCase(*value, kConnectPrefix)) {
    return binding.source + "=" + host::lines::Quoted(*value) + " is not connect:HOST:PORT or connect:HOST:PORT,raw";
  }
  return line;
}

int CallersDescriptor(const CallerLine& line) { return line.descriptor >= 0 ? line.descriptor : STDOUT_FILENO; }

void MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  // The sign is tested first because a failed F_GETFL gives -1, in which the O_NONBLOCK bit is set
  // too.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

HandedOverFlags::HandedOverFlags(int descriptor) : descriptor_(descriptor), flags_(fcntl(descriptor, F_GETFL)) {}

HandedOverFlags::~HandedOverFlags() {
  // F_SETFL takes the access mode and the creation flags in the value and leaves them.
  if (flags_ >= 0 && fcntl(descriptor_, F_GETFL) != flags_) fcntl(descriptor_, F_SETFL, flags_);
}

}  // namespace quorvel::app::node
