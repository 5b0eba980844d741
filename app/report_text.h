// How the run log and the board check show a text and a runtime error, so a sysop reads
// both the same way in either.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quorvel::app {

// A text in double quotes, with \" \\ and \xNN for a quote, a backslash and bytes outside
// printable ASCII.
std::string QuotedText(std::string_view text);

// An error by its number and its quoted message: error 53 "File not found".
std::string QuotedError(const rt::RuntimeError& error);

}  // namespace quorvel::app
