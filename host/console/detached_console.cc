#include "host/console/detached_console.h"

#include "machine/dos/teletype.h"

namespace quorvel::machine {

void DetachedConsole::WriteStandardOutput(std::string_view bytes) { WriteTeletype(screen_, bytes); }

}  // namespace quorvel::machine
