// Reading the serial port wiring from the machine settings.
#include "machine/line_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::machine {
namespace {

// The lambda keeps its own copy of the map, so the lookup stays valid after the argument is gone.
// A missing name gives nullopt, while a name set to an empty string gives that string.
SettingLookup From(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

constexpr LineBinding N = LineBinding::NoUart;
constexpr LineBinding L = LineBinding::Local;

TEST(ReadLineSettings, AcceptedForms) {
  struct Case {
    std::map<std::string, std::string> values;
    std::array<LineBinding, 4> ports;
  };
  // Ports are indexed from 0, so COM2 fills the second entry. An empty value counts as unset, and
  // letter case does not matter.
  for (const Case& c : std::vector<Case>{
           {{}, {N, N, N, N}},
           {{{"QUORVEL_COM2", "local"}}, {N, L, N, N}},
           {{{"QUORVEL_COM1", "none"}, {"QUORVEL_COM4", "LOCAL"}}, {N, N, N, L}},
           {{{"QUORVEL_COM3", ""}, {"QUORVEL_COM1", "Local"}}, {L, N, N, N}},
       }) {
    const auto result = ReadLineSettings(From(c.values));
    // Stops the test on the wrong alternative, where std::get would throw.
    ASSERT_TRUE(std::holds_alternative<LineSettings>(result));
    EXPECT_EQ(std::get<LineSettings>(result).ports, c.ports);
  }
}

TEST(ReadLineSettings, AnythingElseIsAOneLineErrorNamingTheSetting) {
  struct Case {
    std::map<std::string, std::string> values;
    std::string message;
  };
  const std::string forms =
      " is not a line binding; accepted forms are \"none\" (or unset) and \"local\"";
  // Values are not trimmed, so a leading space is an error. Line ends, quotes and backslashes
  // appear as \x and two hex digits, which keeps the message on one line and its quoting clear. A
  // 50-character value is cut to 40 and marked with dots.
  for (const Case& c : std::vector<Case>{
           {{{"QUORVEL_COM2", "tty:/dev/ttyS0"}}, "QUORVEL_COM2=\"tty:/dev/ttyS0\"" + forms},
           {{{"QUORVEL_COM1", " local"}}, "QUORVEL_COM1=\" local\"" + forms},
           {{{"QUORVEL_COM3", "a\nb\"\\"}}, "QUORVEL_COM3=\"a\\x0Ab\\x22\\x5C\"" + forms},
           {{{"QUORVEL_COM4", std::string(50, 'x')}},
            "QUORVEL_COM4=\"" + std::string(40, 'x') + "...\"" + forms},
       }) {
    const auto result = ReadLineSettings(From(c.values));
    ASSERT_TRUE(std::holds_alternative<LineSettingsError>(result));
    EXPECT_EQ(std::get<LineSettingsError>(result).message, c.message);
  }
}

}  // namespace
}  // namespace quorvel::machine
