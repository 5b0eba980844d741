/*
 * Builds the one-line texts that reports share: QuotedText does the escaping, and the error and
 * wiring texts pass their message or value through it, so a control byte there cannot break a
 * line.
 */
#include "app/report_text.h"

#include <cstdio>

#include "host/lines/line_settings.h"

namespace quorvel::app {

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Unsigned first: where char is signed, the byte 0xE9 would be negative and print as FFFFFFE9
    // instead of E9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 32 || byte > 126) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string QuotedError(const rt::RuntimeError& error) {
  return "error " + std::to_string(error.number) + " " + QuotedText(rt::ErrorMessage(error.number));
}

std::string NoWiringText(int port, const std::optional<std::string>& value) {
  const std::string name = host::lines::LineSettingName(port);
  if (!value) return name + " is not set";
  if (value->empty()) return name + " is empty";
  return name + " is " + QuotedText(*value);
}

}  // namespace quorvel::app
