// Reading the serial port wiring from the machine settings.
#include "host/lines/line_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::host {
namespace {

// Checks how the four port settings become bindings and endpoints, without touching the real
// environment. From turns a map into the lookup that ReadLineSettings calls by name, so each case
// states just the settings it needs and the others count as unset. The result holds either the
// settings or one error, and the error's full text is compared, so a change of wording in the
// reader has to be made here too.
host::lines::SettingLookup From(std::map<std::string, std::string> values) {
  // The map is captured by copy, so the lookup stays valid after the argument is gone. An unset
  // name gives nullopt, while a name set to "" gives an empty string; the reader has to cope with
  // both.
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

constexpr host::lines::LineBinding N = host::lines::LineBinding::NoUart;
constexpr host::lines::LineBinding L = host::lines::LineBinding::Local;

TEST(ReadLineSettings, AcceptedForms) {
  struct Case {
    std::map<std::string, std::string> values;
    std::array<host::lines::LineBinding, 4> ports;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {N, N, N, N}},
           {{{"QUORVEL_COM2", "local"}}, {N, L, N, N}},
           {{{"QUORVEL_COM1", "none"}, {"QUORVEL_COM4", "LOCAL"}}, {N, N, N, L}},
           {{{"QUORVEL_COM3", ""}, {"QUORVEL_COM1", "Local"}}, {L, N, N, N}},
       }) {
    const auto result = host::lines::ReadLineSettings(From(c.values), 1);
    ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result));
    EXPECT_EQ(std::get<host::lines::LineSettings>(result).ports, c.ports);
  }
}

// On the door's port anything else is the run's error; on another port it leaves that port
// without a UART, the same line its reason, and the other ports as they are.
TEST(ReadLineSettings, AnythingElseIsAOneLineReasonNamingTheSetting) {
  struct Case {
    int port;
    std::string value;
    std::string message;
  };
  const std::string forms =
      " is not a line binding; accepted forms are \"none\" (or unset), \"local\", \"tty:PATH\", "
      "\"listen:HOST:PORT\", \"connect:HOST:PORT\", \"fd:N\" (these three may end in \",raw\") "
      "and \"stdio\" (these four may end in \",utf8\")";
  for (const Case& c : std::vector<Case>{
           {2, "serial:/dev/ttyS0", "QUORVEL_COM2=\"serial:/dev/ttyS0\"" + forms},
           {2, "tty:", "QUORVEL_COM2=\"tty:\"" + forms},
           {1, " local", "QUORVEL_COM1=\" local\"" + forms},
           {3, "a\nb\"\\", "QUORVEL_COM3=\"a\\x0Ab\\x22\\x5C\"" + forms},
           {4, std::string(90, 'x'), "QUORVEL_COM4=\"" + std::string(80, 'x') + "...\"" + forms},
       }) {
    std::map<std::string, std::string> values{{"QUORVEL_COM1", "local"}, {"QUORVEL_COM2", "local"},
                                              {"QUORVEL_COM3", "local"}, {"QUORVEL_COM4", "local"}};
    values[host::lines::LineSettingName(c.port)] = c.value;
    for (int door_port = 0; door_port <= 4; ++door_port) {
      const auto result = host::lines::ReadLineSettings(From(values), door_port);
      if (door_port == c.port) {
        ASSERT_TRUE(std::holds_alternative<host::lines::LineSettingsError>(result)) << c.message;
        EXPECT_EQ(std::get<host::lines::LineSettingsError>(result).message, c.message);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result)) << c.message << " door " << door_port;
      const host::lines::LineSettings& settings = std::get<host::lines::LineSettings>(result);
      std::array<host::lines::LineBinding, 4> ports{L, L, L, L};
      ports[static_cast<size_t>(c.port - 1)] = N;
      EXPECT_EQ(settings.ports, ports) << c.message << " door " << door_port;
      std::array<std::optional<std::string>, 4> refused{};
      refused[static_cast<size_t>(c.port - 1)] = c.message;
      EXPECT_EQ(settings.refused, refused) << "door " << door_port;
    }
  }
}

TEST(ReadLineSettings, HostEndpointsAreKeptPerPort) {
  const auto result = host::lines::ReadLineSettings(
      From({{"QUORVEL_COM1", "local"}, {"QUORVEL_COM2", "tty:/dev/ttyS1"}, {"QUORVEL_COM4", "fd:3,raw"}}), 1);
  ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result));
  const host::lines::LineSettings& settings = std::get<host::lines::LineSettings>(result);
  EXPECT_EQ(settings.ports, (std::array<host::lines::LineBinding, 4>{L, host::lines::LineBinding::Host, N,
                                                                     host::lines::LineBinding::Host}));
  EXPECT_FALSE(settings.endpoints[0]);
  ASSERT_TRUE(settings.endpoints[1]);
  EXPECT_EQ(settings.endpoints[1]->path, "/dev/ttyS1");
  ASSERT_TRUE(settings.endpoints[3]);
  EXPECT_EQ(settings.endpoints[3]->fd, 3);
  EXPECT_FALSE(settings.endpoints[3]->telnet);
}

// The door's port keeps what serves one port only, otherwise the lowest port does; the
// other port is refused.
TEST(ReadLineSettings, StandardStreamsAndADescriptorServeOnePortOnly) {
  struct Case {
    std::map<std::string, std::string> values;
    int door_port;
    int refused_port;  // 0: both accepted
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{{"QUORVEL_COM1", "stdio"}, {"QUORVEL_COM3", "STDIO"}}, 1, 3,
            "QUORVEL_COM3=\"STDIO\" is already bound to QUORVEL_COM1"},
           {{{"QUORVEL_COM1", "stdio"}, {"QUORVEL_COM3", "STDIO"}}, 3, 1,
            "QUORVEL_COM1=\"stdio\" is already bound to QUORVEL_COM3"},
           {{{"QUORVEL_COM1", "stdio"}, {"QUORVEL_COM3", "STDIO"}}, 2, 3,
            "QUORVEL_COM3=\"STDIO\" is already bound to QUORVEL_COM1"},
           {{{"QUORVEL_COM2", "fd:4"}, {"QUORVEL_COM4", "fd:4,raw"}}, 1, 4,
            "QUORVEL_COM4=\"fd:4,raw\" is already bound to QUORVEL_COM2"},
           {{{"QUORVEL_COM2", "fd:4"}, {"QUORVEL_COM4", "fd:4,raw"}}, 4, 2,
            "QUORVEL_COM2=\"fd:4\" is already bound to QUORVEL_COM4"},
           {{{"QUORVEL_COM2", "fd:4"}, {"QUORVEL_COM4", "fd:5"}}, 1, 0, ""},
           {{{"QUORVEL_COM1", "tty:/dev/ttyS0"}, {"QUORVEL_COM2", "tty:/dev/ttyS0"}}, 1, 0, ""},
       }) {
    const auto result = host::lines::ReadLineSettings(From(c.values), c.door_port);
    ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result)) << c.message;
    const host::lines::LineSettings& settings = std::get<host::lines::LineSettings>(result);
    for (int port = 1; port <= 4; ++port) {
      const auto index = static_cast<size_t>(port - 1);
      EXPECT_EQ(settings.refused[index], port == c.refused_port ? std::optional(c.message) : std::nullopt)
          << "door " << c.door_port << " port " << port;
      const bool bound = c.values.count(host::lines::LineSettingName(port)) != 0 && port != c.refused_port;
      EXPECT_EQ(settings.ports[index] == host::lines::LineBinding::Host, bound) << "door " << c.door_port;
    }
  }
}

}  // namespace
}  // namespace quorvel::host
