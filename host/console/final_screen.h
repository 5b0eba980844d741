// What stays of the door's screen when the console gives the terminal back. On the PC the
// display kept the program's last screen after it ended, so the sysop could read how the
// call went ("Carrier is lost.", a port message, the fatal report); the terminal keeps the
// rows of the screen model up to the last one with something on it, on its normal screen.
#pragma once

#include "machine/dos/screen_model.h"

namespace quorvel::host::console {

// The last row (1-based) that holds anything but blanks; 0 when the screen is blank.
int LastWrittenRow(const machine::dos::ScreenModel& screen);

}  // namespace quorvel::host::console
