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
  // Unset, empty and "none" all give a port without a UART, and letter case does not matter.
  for (const Case& c : std::vector<Case>{
           {{}, {N, N, N, N}},
           {{{"QUORVEL_COM2", "local"}}, {N, L, N, N}},
           {{{"QUORVEL_COM1", "none"}, {"QUORVEL_COM4", "LOCAL"}}, {N, N, N, L}},
           {{{"QUORVEL_COM3", ""}, {"QUORVEL_COM1", "Local"}}, {L, N, N, N}},
       }) {
    const auto result = host::lines::ReadLineSettings(From(c.values));
    ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result));
    EXPECT_EQ(std::get<host::lines::LineSettings>(result).ports, c.ports);
  }
}

TEST(ReadLineSettings, AnythingElseIsAOneLineErrorNamingTheSetting) {
  struct Case {
    std::map<std::string, std::string> values;
    std::string message;
  };
  const std::string forms =
      " is not a line binding; accepted forms are \"none\" (or unset), \"local\", \"tty:PATH\", "
      "\"listen:HOST:PORT\", \"connect:HOST:PORT\", \"fd:N\" (these three may end in \",raw\") "
      "and \"stdio\" (these four may end in \",utf8\")";
  // Quoted values are made printable and kept short: a newline shows as \x0A, a quote as \x22 and
  // a backslash as \x5C, and of 90 characters the first 80 are shown, followed by "...". The
  // leading space in " local" is not trimmed, so that value is refused.
  for (const Case& c : std::vector<Case>{
           {{{"QUORVEL_COM2", "serial:/dev/ttyS0"}}, "QUORVEL_COM2=\"serial:/dev/ttyS0\"" + forms},
           {{{"QUORVEL_COM2", "tty:"}}, "QUORVEL_COM2=\"tty:\"" + forms},
           {{{"QUORVEL_COM1", " local"}}, "QUORVEL_COM1=\" local\"" + forms},
           {{{"QUORVEL_COM3", "a\nb\"\\"}}, "QUORVEL_COM3=\"a\\x0Ab\\x22\\x5C\"" + forms},
           {{{"QUORVEL_COM4", std::string(90, 'x')}},
            "QUORVEL_COM4=\"" + std::string(80, 'x') + "...\"" + forms},
       }) {
    const auto result = host::lines::ReadLineSettings(From(c.values));
    ASSERT_TRUE(std::holds_alternative<host::lines::LineSettingsError>(result));
    EXPECT_EQ(std::get<host::lines::LineSettingsError>(result).message, c.message);
  }
}

TEST(ReadLineSettings, HostEndpointsAreKeptPerPort) {
  const auto result = host::lines::ReadLineSettings(
      From({{"QUORVEL_COM1", "local"}, {"QUORVEL_COM2", "tty:/dev/ttyS1"}, {"QUORVEL_COM4", "fd:3,raw"}}));
  ASSERT_TRUE(std::holds_alternative<host::lines::LineSettings>(result));
  const host::lines::LineSettings& settings = std::get<host::lines::LineSettings>(result);
  EXPECT_EQ(settings.ports, (std::array<host::lines::LineBinding, 4>{L, host::lines::LineBinding::Host, N,
                                                                     host::lines::LineBinding::Host}));
  // A local port needs no endpoint, so its slot stays empty and must not be dereferenced.
  EXPECT_FALSE(settings.endpoints[0]);
  ASSERT_TRUE(settings.endpoints[1]);
  EXPECT_EQ(settings.endpoints[1]->path, "/dev/ttyS1");
  ASSERT_TRUE(settings.endpoints[3]);
  EXPECT_EQ(settings.endpoints[3]->fd, 3);
  // The ",raw" ending is taken off before the number is read: "fd:3,raw" gives descriptor 3 with
  // telnet off.
  EXPECT_FALSE(settings.endpoints[3]->telnet);
}

TEST(ReadLineSettings, StandardStreamsAndADescriptorServeOnePortOnly) {
  struct Case {
    std::map<std::string, std::string> values;
    std::string message;  // empty: accepted
  };
  // A clash depends on what is bound and not on the spelling: "fd:4" and "fd:4,raw" share
  // descriptor 4. The later port gets the error, with its value quoted as written, and the earlier
  // one is named as the holder. A terminal path used twice is accepted at this stage.
  for (const Case& c : std::vector<Case>{
           {{{"QUORVEL_COM1", "stdio"}, {"QUORVEL_COM3", "STDIO"}},
            "QUORVEL_COM3=\"STDIO\" is already bound to QUORVEL_COM1"},
           {{{"QUORVEL_COM2", "fd:4"}, {"QUORVEL_COM4", "fd:4,raw"}},
            "QUORVEL_COM4=\"fd:4,raw\" is already bound to QUORVEL_COM2"},
           {{{"QUORVEL_COM2", "fd:4"}, {"QUORVEL_COM4", "fd:5"}}, ""},
           {{{"QUORVEL_COM1", "tty:/dev/ttyS0"}, {"QUORVEL_COM2", "tty:/dev/ttyS0"}}, ""},
       }) {
    const auto result = host::lines::ReadLineSettings(From(c.values));
    if (c.message.empty()) {
      EXPECT_TRUE(std::holds_alternative<host::lines::LineSettings>(result));
    } else {
      ASSERT_TRUE(std::holds_alternative<host::lines::LineSettingsError>(result));
      EXPECT_EQ(std::get<host::lines::LineSettingsError>(result).message, c.message);
    }
  }
}

}  // namespace
}  // namespace quorvel::host
