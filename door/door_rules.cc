#include "door/door_rules.h"

#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {

int16_t SelectionOfKey(const Text& key) {
  return rt::RoundToInt16(rt::TextValue(key, site::kChoiceValue), site::kChoiceRound);
}

KeyAction ActionOfSelection(int16_t selection, int16_t menu_count) {
  // The count is compared as a wider number: with no entries, "the one before the last"
  // is -1, which no key reaches, and 0 still reads its item.
  const int last = menu_count;
  if (last < selection) return KeyAction::TurnedAway;
  if (selection == last) return KeyAction::AfterCall;
  if (selection == last - 1) return KeyAction::AfterCallLowerCase;
  return KeyAction::Item;
}

const Text& AfterCallFileName(KeyAction action) {
  return action == KeyAction::AfterCallLowerCase ? kHandOffFileLowerCase : kHandOffFile;
}

Text ItemFileName(const Text& key) { return rt::JoinText(key, kItemFileSuffix, site::kJoinItemFileName); }

const Text* PortRateText(const ConfigLines& config, const CommandArgs& args) {
  if (rt::TextEquals(config.RateLocked, kRateLockedYes)) return &config.LockedRate;
  if (rt::TextEquals(config.RateLocked, kRateLockedNo)) return &args.RateArg;
  return nullptr;
}

}  // namespace quorvel::door
