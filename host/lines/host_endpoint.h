// The host endpoints a serial port can be wired to besides "none" and "local", as the
// machine settings write them:
//   tty:PATH           a serial device or terminal
//   listen:HOST:PORT   one telnet caller accepted on HOST:PORT ([v6] in brackets; an
//                      empty HOST listens on every address)
//   connect:HOST:PORT  a connection the door makes to HOST:PORT, where the board listens
//                      for it with the caller on its side
//   fd:N               an already connected socket handed over by the board
//   stdio              the caller on standard input and output
// The three socket forms may end in ",raw": no telnet processing at all; they and stdio may
// end in ",utf8" (after or before ",raw"): the caller's terminal speaks UTF-8, and the
// line turns the PC character set into it and back (utf8_caller_line.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::host::lines {

enum class HostEndpointKind : uint8_t { Tty, Listen, Connect, Inherited, Stdio };

struct HostEndpoint {
  HostEndpointKind kind = HostEndpointKind::Stdio;
  std::string path;    // Tty
  std::string host;    // Listen, Connect: without brackets
  uint16_t port = 0;   // Listen (0 lets the host pick a free port), Connect
  int fd = -1;         // Inherited
  bool telnet = true;  // Listen, Connect, Inherited: false after ",raw"
  bool utf8 = false;   // Listen, Connect, Inherited, Stdio: true after ",utf8"
  friend bool operator==(const HostEndpoint&, const HostEndpoint&) = default;
};

// The accepted forms, for messages.
inline constexpr std::string_view kHostEndpointForms =
    "\"tty:PATH\", \"listen:HOST:PORT\", \"connect:HOST:PORT\", \"fd:N\" (these three may "
    "end in \",raw\") and \"stdio\" (these four may end in \",utf8\")";

// HOST:PORT as the setting writes it, an IPv6 address in brackets.
std::string HostAndPort(const std::string& host, uint16_t port);

// The setting value for an already connected socket: "fd:N", with ",raw" when `telnet`
// is false and ",utf8" when `utf8` is true. ParseHostEndpoint reads it back as written.
std::string InheritedEndpointValue(int fd, bool telnet, bool utf8 = false);

// HOST:PORT[,raw] as the connect: form takes it (a connection: a host and a port other than
// 0), for a program that connects to a board itself; ",utf8" is not part of it. Nothing when
// it is not that.
std::optional<HostEndpoint> ParseConnectAddress(std::string_view host_and_port);

// Reads one setting value; the form's name is ASCII case-insensitive, the rest is taken
// as written. Nothing when the value is none of the forms.
std::optional<HostEndpoint> ParseHostEndpoint(std::string_view value);

}  // namespace quorvel::host::lines
