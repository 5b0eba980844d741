// The connect-back binding: the board listens on HOST:PORT with the caller on its side and
// the door connects to it. The wait is bounded; a hang-up signal ends it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "machine/clock.h"

namespace quorvel::host::lines {

inline constexpr machine::Nanos kBoardConnectLimit = std::chrono::seconds(5);

// The connected socket, or the one-line reason ("cannot connect to "HOST:PORT": ...").
// Each address of `host` is tried in turn within `limit` overall.
std::variant<int, std::string> ConnectToBoard(const std::string& host, uint16_t port,
                                              const machine::MonotonicClock& clock,
                                              machine::Nanos limit = kBoardConnectLimit);

}  // namespace quorvel::host::lines
