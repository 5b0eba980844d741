// Picks and builds the local console that suits the process's standard input and output.
#pragma once

#include <cstdint>
#include <memory>

#include "host/console/host_console.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"

namespace quorvel::host::console {

enum class ConsoleKind : uint8_t {
  Detached,    // the caller is on standard input and output: a local screen shown nowhere
  Redirected,  // neither is a terminal: the redirected rules on both sides
  Curses,      // a terminal on either side, of a type ncurses can drive
  Plain,       // a terminal of a type ncurses does not know: plain ANSI screen and keys
};

struct ConsoleFacts {
  bool caller_on_standard_io = false;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  // ncurses knows the terminal's type (TERM) well enough to place the cursor (asked in the
  // curses module; false too when the module cannot be loaded).
  bool terminal_type_known = false;
};

ConsoleKind ChooseConsole(const ConsoleFacts& facts);

// Builds the console for standard input and output (descriptors 0 and 1), with the ending
// break (ending_break_console.h) on its keys. The waiter and clock must outlive it. Never
// fails: every kind can be built, and the plain console stands in for the curses one when
// its module cannot be loaded.
std::unique_ptr<HostConsole> MakeHostConsole(PollWaiter& waiter, const machine::MonotonicClock& clock,
                                             bool caller_on_standard_io);

}  // namespace quorvel::host::console
