/*
 * Copies a variable's value out of getenv; one that is set but empty gives an empty string.
 */
#include "app/environment_settings.h"

#include <cstdlib>

namespace quorvel::app {

std::optional<std::string> EnvironmentSetting(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvel::app
