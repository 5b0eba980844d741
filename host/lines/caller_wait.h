// The wait for one telnet caller before the door starts: listen on HOST:PORT, say so, take
// the first connection and stop listening, so nobody else can connect. Ctrl-C (SIGINT),
// SIGTERM and SIGHUP end the wait without a caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::machine {

// Why there is no caller: a one-line reason (the address cannot be used, or the wait was
// ended).
struct CallerWaitError {
  std::string reason;
};

// Listens on `host` (empty: every address) and `port` (0: a free port the host picks), then
// calls `notice` with "waiting for a caller on ADDRESS:PORT", the address and port as
// bound, and sleeps in poll(2) until a caller connects or a signal ends the wait. Gives the
// connected socket; the listening socket is closed either way. The signal mask and the
// SIGINT disposition are given back as found.
std::variant<int, CallerWaitError> WaitForCaller(const std::string& host, uint16_t port,
                                                 const std::function<void(std::string_view)>& notice);

}  // namespace quorvel::machine
