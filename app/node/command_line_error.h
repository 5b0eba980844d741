// A command line the runner refuses (status 2), reported where the sysop reads it and never
// on the caller's line: a board fills its placeholders in ({node}, {dropfile}) and may leave
// one empty, with the runner's standard error the caller's terminal or connection.
#pragma once

#include "app/node/node_options.h"

namespace quorvel::app::node {

// Writes one line with the reason to the log the command line names (--log, read all the
// same), and to standard error unless that is the caller's line: the same file as standard
// input or output, or as a descriptor that an fd:N binding names (--line's, or one of
// QUORVEL_COM1 to QUORVEL_COM4's, as the door's port is not known). The line points to
// --help; the synopsis is not repeated.
void ReportCommandLineError(const UsageError& error);

}  // namespace quorvel::app::node
