// The board's command line and the two numbers the port steps derive from it.
#pragma once

#include <cstdint>

#include "door/door_state.h"

namespace quorvel::door {

// Splits the command-line text into its four fields at the first three blanks. Fails with
// "Illegal function call" when the text holds fewer than three blanks; fields already
// split keep their contents, the others stay empty.
void SplitCommandLine(const Text& command_text, CommandArgs& args);

// The port number of the port field: the digit's value, 0 for any other character.
int16_t PortNumberFromArg(const Text& port_arg);

// The line rate of a rate text, rounded to the nearest whole number (a half to the even
// one). Fails with "Overflow" outside 32 bits, or with the number reading's own errors.
int32_t RateFromText(const Text& rate_text);

}  // namespace quorvel::door
