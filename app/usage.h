// What the program says about itself: the usage summary of --help and the version of
// --version. Both go to standard output; neither touches a file or the terminal.
#pragma once

#include <string_view>

namespace quorvel::app {

// The program's own words, decided in main() before any console, line or drive is built:
// the one argument "--help" or "--version". Every other command line is the door's.
enum class SelfQuery { None, Help, Version };

SelfQuery SelfQueryOf(int argc, const char* const* argv);

// Prints the usage summary or the version on standard output; gives the exit status (0,
// or 1 when standard output could not be written).
int AnswerSelfQuery(SelfQuery query);

}  // namespace quorvel::app
