/*
 * Joins an item's command and the command-line fields into one text, touching no file.
 */
#include "door/item_hand_off_line.h"

#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {

rt::Text HandOffLineFor(const rt::Text& item_command, const CommandArgs& args) {
  Text line = item_command;
  for (const Text* field : {&args.RateArg, &args.PortArg, &args.ThirdArg, &args.RestArg}) {
    // An empty field still gets its separator, so later fields keep their place.
    line = rt::JoinText(line, kFieldSeparator, site::kJoinFieldSeparator);
    line = rt::JoinText(line, *field, site::kJoinField);
  }
  return line;
}

}  // namespace quorvel::door
