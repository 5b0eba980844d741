// Whether the program's standard error is a caller's line, so that nothing meant for the
// sysop may be written to it.
#pragma once

#include "host/lines/line_settings.h"

namespace quorvel::app {

// True when standard error is the same open file (device and inode) as what a binding in
// the settings gives a caller: standard input or output for "stdio", descriptor N for
// "fd:N", the device for "tty:PATH". Each setting is read by itself, so a binding counts
// even when another setting is refused (the door then still holds that caller's line).
// False when standard error is closed. Changes nothing.
bool StandardErrorIsCallersLine(const host::lines::SettingLookup& settings);

}  // namespace quorvel::app
