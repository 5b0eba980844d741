// The machine's settings (QUORVEL_COMn, QUORVEL_LOG) as the process environment gives them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::app {

// The value of the environment variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentSetting(std::string_view name);

}  // namespace quorvel::app
