// Telnet callers on a listening socket: the listening itself (an empty host listens on
// every address, IPv6 and IPv4 on one socket), and the wait for the one caller the door
// needs before it starts: say so, take the first connection and stop listening, so nobody
// else can connect. Ctrl-C (SIGINT), SIGTERM and SIGHUP end the wait without a caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::host::lines {

// Why there is no caller: a one-line reason (the address cannot be used, or the wait was
// ended).
struct CallerWaitError {
  std::string reason;
};

// A listening socket on `host` and `port` (0: a free port the host picks). An empty host is
// every address: one IPv6 socket that takes IPv4 callers too, or IPv4 alone on a host
// without IPv6.
std::variant<int, CallerWaitError> ListenForCallers(const std::string& host, uint16_t port);

// The socket's own address as "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6).
std::string BoundAddress(int fd);

// Calls `notice` with "waiting for a caller on ADDRESS:PORT", the address and port as
// bound, and sleeps in poll(2) until a caller connects to `listener` or a signal ends the
// wait: a hang-up signal (hang_up_signals.h), or SIGINT where the program's signal plan
// gives it InterruptCallerWait. Gives the connected socket; `listener` is closed either
// way. The signal mask is given back as found.
std::variant<int, CallerWaitError> WaitForCaller(int listener,
                                                 const std::function<void(std::string_view)>& notice);

// ListenForCallers, then WaitForCaller.
std::variant<int, CallerWaitError> WaitForCaller(const std::string& host, uint16_t port,
                                                 const std::function<void(std::string_view)>& notice);

// The SIGINT handler a program's signal plan installs so that Ctrl-C ends a wait for a
// caller under way; an interrupt outside a wait is forgotten when the next one begins.
void InterruptCallerWait(int signal_number);

// Takes a caller waiting on a non-blocking `listener`; -1 when none can be taken now.
int TakeWaitingCaller(int listener);

}  // namespace quorvel::host::lines
