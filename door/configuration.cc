#include "door/configuration.h"

#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {

void ReadConfiguration(rt::FileChannels& files, int channel, ConfigLines& config) {
  files.OpenForReading(kConfigurationFile, channel, site::kOpenConfiguration);
  try {
    config.ConfigLine1 = files.ReadItem(channel, site::kReadConfigLine1);
    config.LockedRate = files.ReadItem(channel, site::kReadConfigLine2);
    config.RateLocked = files.ReadItem(channel, site::kReadConfigLine3);
    config.ConfigLine4 = files.ReadItem(channel, site::kReadConfigLine4);
    config.AfterCallCommand = files.ReadItem(channel, site::kReadConfigLine5);
  } catch (const rt::RuntimeError&) {
    // A short or unreadable file would otherwise stay open on the channel, and the
    // start-up recovery could then never open the hand-off file on it.
    files.CloseFile(channel, site::kCloseConfigurationOnFailure);
    throw;
  }
  files.CloseFile(channel, site::kCloseConfiguration);
}

}  // namespace quorvel::door
