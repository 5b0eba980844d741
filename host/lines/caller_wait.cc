#include "host/lines/caller_wait.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "host/lines/hang_up_signals.h"

namespace quorvel::machine {
namespace {

// One caller at a time; the backlog only has to hold the first.
constexpr int kListenBacklog = 1;

volatile sig_atomic_t interrupted = 0;
void NoteInterrupt(int /*signal_number*/) { interrupted = 1; }

std::string Where(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The socket's own address as "ADDRESS:PORT".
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
  return Where(text, port);
}

// A listening socket on the first address of `host` that can be bound, or the reason.
std::variant<int, CallerWaitError> Listen(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) {
    return CallerWaitError{"cannot listen on " + Where(host, port) + ": " + gai_strerror(lookup)};
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  int last_error = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) return fd;
    last_error = errno;
    close(fd);
  }
  return CallerWaitError{"cannot listen on " + Where(host, port) + ": " + strerror(last_error)};
}

}  // namespace

std::variant<int, CallerWaitError> WaitForCaller(const std::string& host, uint16_t port,
                                                 const std::function<void(std::string_view)>& notice) {
  std::variant<int, CallerWaitError> listening = Listen(host, port);
  if (const auto* error = std::get_if<CallerWaitError>(&listening)) return *error;
  const int listener = std::get<int>(listening);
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
  struct sigaction catch_interrupt {};
  catch_interrupt.sa_handler = NoteInterrupt;
  sigemptyset(&catch_interrupt.sa_mask);
  struct sigaction saved_interrupt {};
  interrupted = 0;
  sigaction(SIGINT, &catch_interrupt, &saved_interrupt);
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
  sigaction(SIGINT, &saved_interrupt, nullptr);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  return result;
}

}  // namespace quorvel::machine
