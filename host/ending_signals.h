// The signals whose default action ends the process (all but SIGKILL, which nothing can
// take): SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
// SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
// SIGPROF, SIGIO (SIGPOLL), SIGPWR, SIGSYS and the real-time signals. Each one a program's
// signal plan does not take otherwise first gives back every terminal setting still
// registered (saved_terminal_settings.h), then ends the process with its own default
// action, a core dump included, so whoever started the program sees the signal it died of
// and the terminals are as they were found.
#pragma once

namespace quorvel::host {

// Takes each of these signals whose action is the default one, for the rest of the
// process's life; a signal that is ignored or handled already (by the plan's earlier steps,
// or ignored by whoever started the program) is left alone, so this is the plan's last
// step. Idempotent. A signal whose handler cannot be installed keeps its action.
void InstallEndingSignals();

}  // namespace quorvel::host
