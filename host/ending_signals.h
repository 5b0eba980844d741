// The signals that end the process at once: SIGQUIT and the crash signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGABRT), and SIGTERM and SIGHUP where nothing else handles them. Each
// first gives back every terminal setting still registered (saved_terminal_settings.h),
// then ends the process with its own default action, a core dump included, so whoever
// started the program sees the signal it died of and the terminals are as they were found.
// (The door handles SIGTERM and SIGHUP itself, hang_up_signals.h: it ends through its own
// exit, and every owner gives its settings back there.)
#pragma once

namespace quorvel::host {

// Takes each of these signals whose action is the default one, for the rest of the
// process's life; a signal that is ignored or handled already is left alone. Install the
// hang-up signals first where the program handles them. Idempotent. A signal whose handler
// cannot be installed keeps its action.
void InstallEndingSignals();

}  // namespace quorvel::host
