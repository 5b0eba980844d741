// Console output through the operating system when standard output is the screen: the
// bytes land at the cursor as DOS's console output puts them there, with the control bytes
// that it acts on (CR, LF, BS, TAB, BEL) moving the cursor instead of being shown.
#pragma once

#include <string_view>

#include "machine/dos/screen_model.h"

namespace quorvel::machine::dos {

inline constexpr int kTabStop = 8;

void WriteTeletype(ScreenModel& screen, std::string_view bytes);

}  // namespace quorvel::machine::dos
