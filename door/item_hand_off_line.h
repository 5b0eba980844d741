// The line the dispatch writes into CORREO.BAT for a menu item, offered on its own so the
// board check shows the very line the door would write, and the node runner's check finds
// the target it names.
#pragma once

#include "door/door_state.h"
#include "runtime/text.h"

namespace quorvel::door {

// The item's command, then each field of the command line (rate, port, third, rest) after
// one separator, joined in that order at the dispatch's raising sites. Fails with 5 when
// the line would exceed the longest text, with 14 when no store is left; nothing else
// changes.
rt::Text HandOffLineFor(const rt::Text& item_command, const CommandArgs& args);

}  // namespace quorvel::door
