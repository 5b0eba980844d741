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

// Whether SplitCommandLine takes the text (it holds at least three blanks). Changes
// nothing.
bool CommandLineSplits(const Text& command_text);

// The port the door will use with this command text: the port field's number as the port
// steps take it (0 for a character that is not a digit), or 0 when the text is one the door
// fails on before it uses a port. For the programs around the door, which must agree with
// it on the port (the listen: binding that waits, the runner's default binding).
int16_t PortOfCommandLine(const Text& command_text);

// The line rate of a rate text, rounded to the nearest whole number (a half to the even
// one). Fails with "Overflow" outside 32 bits, or with the number reading's own errors.
int32_t RateFromText(const Text& rate_text);

}  // namespace quorvel::door
