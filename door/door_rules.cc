#include "door/door_rules.h"

#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {

int16_t SelectionOfKey(const Text& key) {
  return rt::RoundToInt16(rt::TextValue(key, site::kChoiceValue), site::kChoiceRound);
}

KeyAction ActionOfSelection(int16_t selection, int16_t menu_count) {
  // Compared as wider numbers: with no entries, the entry before the last is -1, which no
  // key makes (a key that is not a digit makes 0, the last entry of an empty menu).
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
