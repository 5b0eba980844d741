// The gateway's command line:
//   quorvel-gate [--term TYPE] [--timeout SECONDS] [--idle SECONDS] [--busy TEXT]
//                [--banner TEXT] [--utf8] HOST:PORT[,raw]
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/lines/host_endpoint.h"
#include "machine/clock.h"

namespace quorvel::app::gate {

inline constexpr const char* kDefaultBusyText = "The sister board does not answer. Please call again later.";
inline constexpr machine::Nanos kDefaultConnectTimeout = std::chrono::seconds(10);

struct GateOptions {
  host::lines::HostEndpoint remote;  // HOST:PORT as connect: reads it; telnet unless ",raw"
  std::string terminal_type = "ansi";
  machine::Nanos connect_timeout = kDefaultConnectTimeout;
  std::optional<machine::Nanos> idle_limit;  // none: no limit
  std::string busy_text = kDefaultBusyText;
  std::optional<std::string> banner;
  bool utf8 = false;  // the caller's terminal speaks UTF-8, the other board CP437
};

struct UsageError {
  std::string message;
};
enum class SelfQuery : uint8_t { Help, Version };

// Reads the arguments after the program name. Options take their value as the next
// argument or after '='. A time is a number of seconds above 0 with at most three
// decimals; a terminal type is 1 to 40 printable ASCII characters.
std::variant<GateOptions, UsageError, SelfQuery> ReadGateOptions(const std::vector<std::string>& args);

}  // namespace quorvel::app::gate
