// Reading QUORVEL.CFG into the five configuration values.
#pragma once

#include "door/door_state.h"
#include "runtime/file_channels.h"

namespace quorvel::door {

// Opens QUORVEL.CFG on `channel` of `files`, reads its five items into `config` in file
// order and closes it. Fails with the open's error (the channel stays closed) or with the
// error of an item that cannot be read, after closing the file again so that the channel
// is free for the start-up recovery; the values read before the failure are kept and the
// rest are left as they were.
void ReadConfiguration(rt::FileChannels& files, int channel, ConfigLines& config);

}  // namespace quorvel::door
