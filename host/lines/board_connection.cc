#include "host/lines/board_connection.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "host/hang_up_signals.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/quoted_text.h"
#include "host/poll_waiter.h"

namespace quorvel::host::lines {
namespace {

struct Attempt {
  int fd = -1;
  std::string why;  // when fd < 0
};

// One address: a non-blocking connect, then poll(2) for its outcome until `deadline`.
Attempt ConnectOnce(const addrinfo& address, machine::Nanos deadline, const machine::MonotonicClock& clock,
                    const std::string& too_late) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) return {-1, strerror(errno)};
  const auto fail = [fd](std::string why) {
    close(fd);
    return Attempt{-1, std::move(why)};
  };
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return fail(strerror(errno));
    // A hang-up signal that comes after the look at the flag ends the sleep at once.
    const std::optional<sigset_t> sleep_mask = HangUpSleepMask();
    for (;;) {
      if (HangUpSignalled()) return fail("the wait was ended");
      const machine::Nanos now = clock.Now();
      if (now >= deadline) return fail(too_late);
      pollfd done{fd, POLLOUT, 0};
      const timespec timeout = PollTimeoutUntil(deadline, now);
      const int ready = ppoll(&done, 1, &timeout, sleep_mask ? &*sleep_mask : nullptr);
      if (ready < 0 && errno != EINTR) return fail(strerror(errno));
      if (ready > 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // A reset means the board had accepted the connection and dropped it again before this
    // look (a refusal is ECONNREFUSED): it is a connection whose caller is already gone,
    // which the line serves as a lost carrier, as when the reset comes a moment later.
    if (error != 0 && error != ECONNRESET && error != EPIPE) return fail(strerror(error));
  }
  // The line reads and writes without blocking by itself; the socket is as a board would
  // hand it over.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, {}};
}

// "5 s", or "300 ms" for a limit that is no whole number of seconds.
std::string Span(machine::Nanos limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::variant<int, std::string> ConnectToBoard(const std::string& host, uint16_t port,
                                              const machine::MonotonicClock& clock, machine::Nanos limit) {
  const std::string where = Quoted(HostAndPort(host, port));
  const std::string too_late = "no answer within " + Span(limit);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) return "cannot connect to " + where + ": " + gai_strerror(lookup);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  const machine::Nanos deadline = clock.Now() + limit;
  std::string why = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Attempt attempt = ConnectOnce(*a, deadline, clock, too_late);
    if (attempt.fd >= 0) return attempt.fd;
    why = std::move(attempt.why);
    if (HangUpSignalled() || clock.Now() >= deadline) break;
  }
  return "cannot connect to " + where + ": " + why;
}

}  // namespace quorvel::host::lines
