// Reading QUORVEL.CFG into the five configuration values.
#include "door/door.h"
#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {

void Door::ReadConfiguration() {
  rt::FileChannels& files = rt_.Files();
  ConfigLines& config = state_.Config;
  files.OpenForReading(kConfigurationFile, kDoorChannel, site::kOpenConfiguration);
  try {
    config.ConfigLine1 = files.ReadItem(kDoorChannel, site::kReadConfigLine1);
    config.LockedRate = files.ReadItem(kDoorChannel, site::kReadConfigLine2);
    config.RateLocked = files.ReadItem(kDoorChannel, site::kReadConfigLine3);
    config.ConfigLine4 = files.ReadItem(kDoorChannel, site::kReadConfigLine4);
    config.AfterCallCommand = files.ReadItem(kDoorChannel, site::kReadConfigLine5);
  } catch (const rt::RuntimeError&) {
    // A short or unreadable file would otherwise stay open on the door's one channel,
    // and the start-up recovery could then never open the hand-off file.
    files.CloseFile(kDoorChannel, site::kCloseConfigurationOnFailure);
    throw;
  }
  files.CloseFile(kDoorChannel, site::kCloseConfiguration);
}

}  // namespace quorvel::door
