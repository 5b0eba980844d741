// Connecting to a board: the connect-back binding (the board listens on HOST:PORT with the
// caller on its side and the door connects to it) and the gateway's connection to another
// board. The wait is bounded; a hang-up signal ends it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "machine/clock.h"

namespace quorvel::host::lines {

inline constexpr machine::Nanos kBoardConnectLimit = std::chrono::seconds(5);

// Why a connection was not made.
struct ConnectFailure {
  enum class Kind : uint8_t {
    NotFound,  // the host name has no address
    Refused,   // an address refused, or cannot be reached (no route, network down)
    NoAnswer,  // nothing answered within the limit
    Ended,     // a hang-up signal, or the watched descriptor's end, ended the wait
  };
  Kind kind = Kind::Refused;
  std::string reason;  // "cannot connect to "HOST:PORT": ..."
};

// The connected socket (blocking, close-on-exec), or why not. Each address of `host` is
// tried in turn within `limit` overall. With `watched` (a descriptor, -1 for none), its
// hang-up (POLLHUP, POLLERR, a socket peer's shutdown) ends the wait as a hang-up signal
// does; nothing is read from it. Nothing is left open on failure.
std::variant<int, ConnectFailure> ConnectToHost(const std::string& host, uint16_t port,
                                                const machine::MonotonicClock& clock, machine::Nanos limit,
                                                int watched = -1);

// ConnectToHost for the connect-back binding: the connected socket, or the one-line reason.
std::variant<int, std::string> ConnectToBoard(const std::string& host, uint16_t port,
                                              const machine::MonotonicClock& clock,
                                              machine::Nanos limit = kBoardConnectLimit);

}  // namespace quorvel::host::lines
