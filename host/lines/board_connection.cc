#include "host/lines/board_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "host/hang_up_signals.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/quoted_text.h"
#include "host/poll_waiter.h"

namespace quorvel::host::lines {
namespace {

using Kind = ConnectFailure::Kind;

struct Attempt {
  int fd = -1;
  Kind kind = Kind::Refused;  // when fd < 0
  std::string why;
};

// The kind of failure a connect(2) errno tells.
Kind KindOf(int error) { return error == ETIMEDOUT ? Kind::NoAnswer : Kind::Refused; }

// True when `watched`, as poll(2) found it, has hung up.
bool HungUp(const pollfd& watched) { return (watched.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0; }

// One address: a non-blocking connect, then poll(2) for its outcome until `deadline`.
Attempt ConnectOnce(const addrinfo& address, machine::Nanos deadline, const machine::MonotonicClock& clock,
                    const std::string& too_late, int watched) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) return {-1, Kind::Refused, strerror(errno)};
  const auto fail = [fd](Kind kind, std::string why) {
    close(fd);
    return Attempt{-1, kind, std::move(why)};
  };
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return fail(KindOf(errno), strerror(errno));
    // A hang-up signal that comes after the look at the flag ends the sleep at once.
    const std::optional<sigset_t> sleep_mask = HangUpSleepMask();
    for (;;) {
      if (HangUpSignalled()) return fail(Kind::Ended, "the wait was ended");
      const machine::Nanos now = clock.Now();
      if (now >= deadline) return fail(Kind::NoAnswer, too_late);
      std::array<pollfd, 2> looked{{{fd, POLLOUT, 0}, {watched, POLLRDHUP, 0}}};
      const timespec timeout = PollTimeoutUntil(deadline, now);
      const int ready = ppoll(looked.data(), watched >= 0 ? 2 : 1, &timeout, sleep_mask ? &*sleep_mask : nullptr);
      if (ready < 0 && errno != EINTR) return fail(Kind::Refused, strerror(errno));
      if (ready > 0 && watched >= 0 && HungUp(looked[1])) return fail(Kind::Ended, "the caller hung up");
      if (ready > 0 && looked[0].revents != 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // A reset means the board had accepted the connection and dropped it again before this
    // look (a refusal is ECONNREFUSED): it is a connection whose caller is already gone,
    // which the line serves as a lost carrier, as when the reset comes a moment later.
    if (error != 0 && error != ECONNRESET && error != EPIPE) return fail(KindOf(error), strerror(error));
  }
  // The line reads and writes without blocking by itself; the socket is as a board would
  // hand it over.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, Kind::Refused, {}};
}

// "5 s", or "300 ms" for a limit that is no whole number of seconds.
std::string Span(machine::Nanos limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::variant<int, ConnectFailure> ConnectToHost(const std::string& host, uint16_t port,
                                                const machine::MonotonicClock& clock, machine::Nanos limit,
                                                int watched) {
  const std::string where = "cannot connect to " + Quoted(HostAndPort(host, port)) + ": ";
  const std::string too_late = "no answer within " + Span(limit);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) {
    const Kind kind = lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL ? Kind::NotFound
                      : lookup == EAI_AGAIN                                              ? Kind::NoAnswer
                                                                                         : Kind::Refused;
    return ConnectFailure{kind, where + gai_strerror(lookup)};
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  const machine::Nanos deadline = clock.Now() + limit;
  Attempt last{-1, Kind::NotFound, "no address"};
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    last = ConnectOnce(*a, deadline, clock, too_late, watched);
    if (last.fd >= 0) return last.fd;
    if (last.kind == Kind::Ended || clock.Now() >= deadline) break;
  }
  return ConnectFailure{last.kind, where + last.why};
}

std::variant<int, std::string> ConnectToBoard(const std::string& host, uint16_t port,
                                              const machine::MonotonicClock& clock, machine::Nanos limit) {
  auto connected = ConnectToHost(host, port, clock, limit);
  if (auto* failure = std::get_if<ConnectFailure>(&connected)) return std::move(failure->reason);
  return std::get<int>(connected);
}

}  // namespace quorvel::host::lines
