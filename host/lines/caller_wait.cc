#include "host/lines/caller_wait.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "host/hang_up_signals.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/quoted_text.h"

namespace quorvel::host::lines {
namespace {

// One caller at a time; the backlog only has to hold the first.
constexpr int kListenBacklog = 1;

volatile sig_atomic_t interrupted = 0;

// The reason a listening socket cannot be had, quoting the address as the setting wrote it.
CallerWaitError CannotListen(const std::string& host, uint16_t port, const std::string& why) {
  return CallerWaitError{"cannot listen on " + Quoted(HostAndPort(host, port)) + ": " + why};
}

// A listening socket, or why there is none.
struct Listening {
  int fd = -1;
  int error = 0;
};

// Gives a descriptor, or -1 with the errno of the step that failed; nothing stays open on failure.
Listening ListenAt(int family, const sockaddr* address, socklen_t size, bool dual_stack) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errno};
  const int on = 1;
  // Has to come before bind: it lets the port be taken again while connections of an earlier run
  // linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (dual_stack) {
    const int off = 0;
    // Also before bind. The system default may be IPv6 only, and then IPv4 callers would not reach
    // this socket.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (bind(fd, address, size) == 0 && listen(fd, kListenBacklog) == 0) return {fd, 0};
  // Saved first, because close may overwrite errno.
  const int error = errno;
  close(fd);
  return {-1, error};
}

// Every address: IPv6's any address with IPv4 mapped onto it, or IPv4's where the host has
// no IPv6 (no such family, or no such address).
std::variant<int, CallerWaitError> ListenEverywhere(uint16_t port) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_any;
  v6.sin6_port = htons(port);
  const auto dual = ListenAt(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, true);
  if (dual.fd >= 0) return dual.fd;
  const int v6_error = dual.error;
  // Only a lack of IPv6 leads on to IPv4. Another failure, such as EADDRINUSE for a port already
  // taken, is reported as it is.
  if (v6_error != EAFNOSUPPORT && v6_error != EADDRNOTAVAIL && v6_error != EPROTONOSUPPORT) {
    return CannotListen("", port, strerror(v6_error));
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_ANY);
  v4.sin_port = htons(port);
  const auto only_v4 = ListenAt(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, false);
  if (only_v4.fd >= 0) return only_v4.fd;
  return CannotListen("", port, strerror(only_v4.error));
}

}  // namespace

void InterruptCallerWait(int /*signal_number*/) { interrupted = 1; }

// Asks the socket itself, so a port requested as 0 shows up as the one the kernel picked. An IPv6
// socket on every address gives "[::]:2323" for port 2323; a failed lookup gives a bare "?".
std::string BoundAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  }
  return HostAndPort(text, port);
}

std::variant<int, CallerWaitError> ListenForCallers(const std::string& host, uint16_t port) {
  if (host.empty()) return ListenEverywhere(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) return CannotListen(host, port, gai_strerror(lookup));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  // The first address that can be listened on wins; when none can, the reason given is that of the
  // last one tried.
  int last_error = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto listening = ListenAt(a->ai_family, a->ai_addr, a->ai_addrlen, false);
    if (listening.fd >= 0) return listening.fd;
    last_error = listening.error;
  }
  return CannotListen(host, port, strerror(last_error));
}

int TakeWaitingCaller(int listener) {
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

std::variant<int, CallerWaitError> WaitForCaller(const std::string& host, uint16_t port,
                                                 const std::function<void(std::string_view)>& notice) {
  // A failure here returns before `notice` is called, so a wait is announced only once the socket
  // is listening.
  std::variant<int, CallerWaitError> listening = ListenForCallers(host, port);
  if (const auto* error = std::get_if<CallerWaitError>(&listening)) return *error;
  return WaitForCaller(std::get<int>(listening), notice);
}

std::variant<int, CallerWaitError> WaitForCaller(int listener,
                                                 const std::function<void(std::string_view)>& notice) {
  const std::string where = BoundAddress(listener);

  // The ending signals stay blocked except inside ppoll, so none can slip in between the
  // test of the flags and the sleep.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigset_t saved_mask;
  sigprocmask(SIG_BLOCK, &ending, &saved_mask);
  // Only an interrupt during this wait ends it.
  interrupted = 0;
  sigset_t sleeping_mask = saved_mask;
  sigdelset(&sleeping_mask, SIGINT);
  sigdelset(&sleeping_mask, SIGTERM);
  sigdelset(&sleeping_mask, SIGHUP);

  notice("waiting for a caller on " + where);
  std::variant<int, CallerWaitError> result = CallerWaitError{"no caller came"};
  for (;;) {
    if (interrupted != 0 || HangUpSignalled()) {
      result = CallerWaitError{"the wait for a caller on " + where + " was ended"};
      break;
    }
    pollfd ready{listener, POLLIN, 0};
    const int woke = ppoll(&ready, 1, nullptr, &sleeping_mask);
    if (woke < 0 && errno != EINTR) {
      result = CallerWaitError{"the wait for a caller on " + where + " failed: " + strerror(errno)};
      break;
    }
    if (woke <= 0) continue;
    const int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller >= 0) {
      result = caller;
      break;
    }
    // A caller who went away before being accepted: wait for the next.
    if (errno != ECONNABORTED && errno != EINTR && errno != EAGAIN && errno != EPROTO) {
      result = CallerWaitError{"the caller on " + where + " could not be taken: " + strerror(errno)};
      break;
    }
  }
  close(listener);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  return result;
}

}  // namespace quorvel::host::lines
