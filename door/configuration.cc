// Reading QUORVEL.CFG into the five configuration values.
#include "door/door.h"
#include "door/door_texts.h"

namespace quorvel::door {

void Door::ReadConfiguration() {
  rt::FileChannels& files = rt_.Files();
  ConfigLines& config = state_.Config;
  files.OpenForReading(kConfigurationFile, kDoorChannel);
  try {
    config.ConfigLine1 = files.ReadItem(kDoorChannel);
    config.LockedRate = files.ReadItem(kDoorChannel);
    config.RateLocked = files.ReadItem(kDoorChannel);
    config.ConfigLine4 = files.ReadItem(kDoorChannel);
    config.AfterCallCommand = files.ReadItem(kDoorChannel);
  } catch (const rt::RuntimeError&) {
    // A short or unreadable file would otherwise stay open on the door's one channel,
    // and the start-up recovery could then never open the hand-off file.
    files.CloseFile(kDoorChannel);
    throw;
  }
  files.CloseFile(kDoorChannel);
}

}  // namespace quorvel::door
