// How the run log, the board check and the sysop's diagnosis show a text, a runtime error
// and a port without wiring, so a sysop reads them the same way in each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quorvel::app {

// A text in double quotes, with \" \\ and \xNN for a quote, a backslash and bytes outside
// printable ASCII.
std::string QuotedText(std::string_view text);

// An error by its number and its quoted message: error 53 "File not found".
std::string QuotedError(const rt::RuntimeError& error);

// Why the setting of serial port `port` (1 to 4) wires no UART, from its value (nothing
// when unset): QUORVEL_COM2 is not set, QUORVEL_COM2 is empty, QUORVEL_COM2 is "none".
std::string NoWiringText(int port, const std::optional<std::string>& value);

}  // namespace quorvel::app
