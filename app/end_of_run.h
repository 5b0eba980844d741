// What the door does at its end, on every way out (the last step, the carrier-loss path, a
// hang-up signal, the fatal report), in the one order written here. rt::Control runs its
// end hooks newest first; RegisterEndOfRun registers these stages so that they run in
// the order of the fields below, whatever order the parts of the program are built in:
//
//   1. remove_driver: the serial driver is removed on the fatal way out, which does not
//      pass through ComClose.
//   2. finish_transmission: what the driver put into THR before the end still reaches the
//      line, after the driver's removal and while the lines are still open.
//   3. finish_diagnosis: the sysop diagnosis's last line, into the run log's block.
//   4. finish_log: the run log's block ends, after everything above that touches the ports.
//   5. restore_console: the console gives its terminal back.
//   6. release_sysop_lines: the sysop's lines held while the console had the terminal go
//      out, once the console has given it back.
//
// A stage left empty (no run log) is skipped.
#pragma once

#include "runtime/control.h"

namespace quorvel::app {

struct EndOfRun {
  rt::Control::Hook remove_driver;
  rt::Control::Hook finish_transmission;
  rt::Control::Hook finish_diagnosis;
  rt::Control::Hook finish_log;
  rt::Control::Hook restore_console;
  rt::Control::Hook release_sysop_lines;
};

// Registers the stages with `control` so that they run in the order above. Register them
// once, after everything they touch is built and before the door runs.
void RegisterEndOfRun(rt::Control& control, EndOfRun stages);

}  // namespace quorvel::app
