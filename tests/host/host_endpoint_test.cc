// Reading the host endpoint forms of a line setting.
#include "host/lines/host_endpoint.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::host {
namespace {

host::lines::HostEndpoint Tty(std::string path) {
  host::lines::HostEndpoint e;
  e.kind = host::lines::HostEndpointKind::Tty;
  e.path = std::move(path);
  return e;
}

host::lines::HostEndpoint Listen(std::string host, uint16_t port, bool telnet = true) {
  host::lines::HostEndpoint e;
  e.kind = host::lines::HostEndpointKind::Listen;
  e.host = std::move(host);
  e.port = port;
  e.telnet = telnet;
  return e;
}

host::lines::HostEndpoint Connect(std::string host, uint16_t port, bool telnet = true) {
  host::lines::HostEndpoint e = Listen(std::move(host), port, telnet);
  e.kind = host::lines::HostEndpointKind::Connect;
  return e;
}

host::lines::HostEndpoint Inherited(int fd, bool telnet = true) {
  host::lines::HostEndpoint e;
  e.kind = host::lines::HostEndpointKind::Inherited;
  e.fd = fd;
  e.telnet = telnet;
  return e;
}

// `e` for a caller on a UTF-8 terminal.
host::lines::HostEndpoint Utf8(host::lines::HostEndpoint e) {
  e.utf8 = true;
  return e;
}

TEST(ParseHostEndpoint, AcceptedForms) {
  struct Case {
    std::string value;
    host::lines::HostEndpoint expected;
  };
  for (const Case& c : std::vector<Case>{
           {"tty:/dev/ttyS1", Tty("/dev/ttyS1")},
           {"TTY:/dev/pts/3", Tty("/dev/pts/3")},
           {"tty:relative,raw", Tty("relative,raw")},  // a path is taken as written
           {"listen:127.0.0.1:2323", Listen("127.0.0.1", 2323)},
           {"listen:localhost:23,raw", Listen("localhost", 23, false)},
           {"listen:[::1]:2323", Listen("::1", 2323)},
           {"listen::2323", Listen("", 2323)},
           {"listen:127.0.0.1:0,RAW", Listen("127.0.0.1", 0, false)},
           {"listen:h:65535", Listen("h", 65535)},
           {"connect:127.0.0.1:4000", Connect("127.0.0.1", 4000)},
           {"CONNECT:board.example:23,raw", Connect("board.example", 23, false)},
           {"connect:[::1]:65535", Connect("::1", 65535)},
           {"fd:3", Inherited(3)},
           {"Fd:0,raw", Inherited(0, false)},
           {"fd:2147483647", Inherited(2147483647)},
           {"stdio", host::lines::HostEndpoint{}},
           {"StdIO", host::lines::HostEndpoint{}},
           // a caller on a UTF-8 terminal, with or without telnet, the flags in either order
           {"listen::2323,raw,utf8", Utf8(Listen("", 2323, false))},
           {"listen::2323,UTF8,raw", Utf8(Listen("", 2323, false))},
           {"listen:127.0.0.1:2323,utf8", Utf8(Listen("127.0.0.1", 2323))},
           {"connect:board:23,utf8", Utf8(Connect("board", 23))},
           {"fd:3,utf8", Utf8(Inherited(3))},
           {"fd:3,raw,utf8", Utf8(Inherited(3, false))},
           {"stdio,utf8", Utf8(host::lines::HostEndpoint{})},
           {"tty:/dev/ttyS0,utf8", Tty("/dev/ttyS0,utf8")},  // a path is taken as written
       }) {
    const std::optional<host::lines::HostEndpoint> got = host::lines::ParseHostEndpoint(c.value);
    ASSERT_TRUE(got) << c.value;
    EXPECT_EQ(*got, c.expected) << c.value;
  }
}

TEST(ParseHostEndpoint, RejectedForms) {
  for (const char* value : {
           "", "tty:", "tty", "listen:", "listen:2323", "listen:host:", "listen:host:65536",
           "listen:host:23x", "listen:host:-1", "listen:::1:23", "listen:[::1:23",
           "listen:host:23,telnet", "fd:", "fd:-1", "fd:3x", "fd:2147483648", "fd:3,", "stdio,raw",
           " stdio", "socket:3",
           // each flag once; stdio has no telnet to leave out
           "listen::23,utf8,utf8", "fd:3,raw,raw", "stdio,raw,utf8", "stdio,utf8,raw", "stdio,", "utf8",
           // A connection needs a host and a real port.
           "connect:", "connect::4000", "connect:host:0", "connect:host", "connect:::1:23",
           "connect:host:4000,", "connect:[]:4000",
       }) {
    EXPECT_FALSE(host::lines::ParseHostEndpoint(value)) << value;
  }
}

// The value the node runner hands the door for its connection reads back as that socket.
TEST(InheritedEndpointValue, ReadsBackAsWritten) {
  for (const bool telnet : {true, false}) {
    for (const bool utf8 : {false, true}) {
      const std::string value = host::lines::InheritedEndpointValue(7, telnet, utf8);
      EXPECT_EQ(value, std::string(telnet ? "fd:7" : "fd:7,raw") + (utf8 ? ",utf8" : ""));
      host::lines::HostEndpoint expected = Inherited(7, telnet);
      expected.utf8 = utf8;
      EXPECT_EQ(host::lines::ParseHostEndpoint(value), expected) << value;
    }
  }
}

}  // namespace
}  // namespace quorvel::host
