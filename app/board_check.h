// quorvel --check [DIR] [RATE PORT A B]: reports on a board directory as the door would
// read it, for a person, and writes nothing.
#pragma once

namespace quorvel::app {

// True when the command line asks for the board check ("--check" first).
bool IsBoardCheck(int argc, const char* const* argv);

// Prints the report on standard output; gives 0 (the door runs every entry as shown),
// 1 (warnings) or 2 (the door cannot run the board, or DIR cannot be read).
int RunBoardCheck(int argc, const char* const* argv);

}  // namespace quorvel::app
