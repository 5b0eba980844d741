/*
 * Written bytes go through the teletype into the screen model, not to a terminal.
 */
#include "host/console/detached_console.h"

#include "machine/dos/teletype.h"

namespace quorvel::host::console {

void DetachedConsole::WriteStandardOutput(std::string_view bytes) { machine::dos::WriteTeletype(screen_, bytes); }

}  // namespace quorvel::host::console
