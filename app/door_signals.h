// The door's signal plan: every signal disposition quorvel has is set here, by one call
// from main before anything they concern (a line, the console) is built, in this order:
//
//   1. SIGHUP and SIGTERM, the hang-up (host/hang_up_signals.h): blocked but while the door
//      sleeps, and noted; from then on every line's carrier reads as lost, a local one's
//      too, so the door ends through its own carrier-loss path.
//   2. SIGPIPE ignored: a caller gone away shows as a failed write.
//   3. SIGINT ends the wait of a listen: binding for its caller (host/lines/caller_wait.h)
//      and nothing else: it never stops the door. Once the console holds the terminal,
//      Ctrl-C typed there is a key.
//   4. SIGWINCH noted for the curses console, which repaints at its next use
//      (host/console/console_signals.h).
//   5. Every other signal whose default action ends the process (host/ending_signals.h):
//      the console's terminal and every tty: line given back, then that default action.
//      Last, since it takes only the signals still at their default action (one that
//      whoever started the door left ignored stays ignored).
//
// The stop and continue signals and those whose default action is to be ignored keep it;
// ncurses takes SIGTSTP while the curses console runs, and the console gives it back. The
// door starts no program, so nothing inherits these.
#pragma once

namespace quorvel::app {

void EstablishDoorSignals();

}  // namespace quorvel::app
