#include "app/node/caller_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/lines/host_endpoint.h"

namespace quorvel::node {
namespace {

constexpr std::string_view kRawSuffix = ",raw";
constexpr std::string_view kConnectPrefix = "connect:";
constexpr std::string_view kStdio = "stdio";
constexpr char kPortDigits[] = "1234";

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool EndsIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && StartsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

struct BoardAddress {
  std::string host;
  std::string port;
  bool raw = false;
};

std::optional<BoardAddress> ReadBoardAddress(std::string_view value) {
  BoardAddress address;
  value.remove_prefix(kConnectPrefix.size());
  if (EndsIgnoringCase(value, kRawSuffix)) {
    value.remove_suffix(kRawSuffix.size());
    address.raw = true;
  }
  const size_t colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = value.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  address.host = host;
  address.port = value.substr(colon + 1);
  if (address.host.empty() || address.port.empty() || address.port.size() > 5) return std::nullopt;
  for (const char c : address.port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int port = std::stoi(address.port);
  if (port < 1 || port > 65535) return std::nullopt;
  return address;
}

// One connection attempt to `target`, bounded by `deadline`. The socket (blocking, kept
// over exec) or the errno of the failure.
std::variant<machine::HostDescriptor, int> ConnectBefore(const addrinfo& target,
                                                         std::chrono::steady_clock::time_point deadline) {
  machine::HostDescriptor socket_fd(socket(target.ai_family, target.ai_socktype | SOCK_NONBLOCK, target.ai_protocol));
  if (!socket_fd.Valid()) return errno;
  if (connect(socket_fd.Get(), target.ai_addr, target.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd waiting{socket_fd.Get(), POLLOUT, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ETIMEDOUT;
      const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return errno;
      if (ready > 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    if (error != 0) return error;
  }
  MakeBlocking(socket_fd.Get());
  return socket_fd;
}

std::variant<machine::HostDescriptor, std::string> ConnectToBoard(const BoardAddress& address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  const std::string where = address.host + ":" + address.port;
  if (lookup != 0) return "cannot find the board's address " + where + ": " + gai_strerror(lookup);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectWaitSeconds);
  int error = ENOENT;
  for (const addrinfo* target = found; target != nullptr; target = target->ai_next) {
    auto attempt = ConnectBefore(*target, deadline);
    if (auto* connected = std::get_if<machine::HostDescriptor>(&attempt)) {
      freeaddrinfo(found);
      return std::move(*connected);
    }
    error = std::get<int>(attempt);
  }
  freeaddrinfo(found);
  return "cannot connect to the board at " + where + ": " + std::strerror(error);
}

}  // namespace

std::optional<int> DoorPortNumber(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  const size_t blank = text.find(' ', start);
  if (blank == std::string::npos || blank + 1 >= text.size()) return std::nullopt;
  const char* digit = std::strchr(kPortDigits, text[blank + 1]);
  if (digit == nullptr || *digit == '\0') return std::nullopt;
  return static_cast<int>(digit - kPortDigits) + 1;
}

std::variant<CallerLine, std::string> OpenCallerLine(std::optional<int> port, const std::optional<std::string>& value) {
  CallerLine line;
  if (!port) return line;
  line.setting_name = "QUORVEL_COM" + std::to_string(*port);
  if (!value) {
    line.setting = std::string(kStdio);
    return line;
  }
  const auto endpoint = machine::ParseHostEndpoint(*value);
  if (endpoint && endpoint->kind == machine::HostEndpointKind::Inherited) {
    line.descriptor = endpoint->fd;
  } else if (StartsIgnoringCase(*value, kConnectPrefix)) {
    const auto address = ReadBoardAddress(*value);
    if (!address) return line.setting_name + "=" + *value + " is not connect:HOST:PORT or connect:HOST:PORT,raw";
    auto connected = ConnectToBoard(*address);
    if (auto* reason = std::get_if<std::string>(&connected)) return *reason;
    line.connection = std::move(std::get<machine::HostDescriptor>(connected));
    line.descriptor = line.connection.Get();
    line.setting = "fd:" + std::to_string(line.descriptor) + (address->raw ? std::string(kRawSuffix) : "");
  }
  return line;
}

void MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace quorvel::node
