// Every text the door shows on the local screen, sends to the caller or writes to the
// board, the configuration values it compares against, and the names of the board's files
// it reads and writes. They are defined here once, so the steps, the board check and the
// tests that check what the caller saw read the same bytes.
#pragma once

#include <array>

#include "runtime/text.h"

namespace quorvel::door {

using rt::Text;

// The blank line shown (and sent) between the welcome lines, and after the port result
// messages: one blank, so the line is not empty.
inline const Text kBlankLine = " ";

// The welcome, shown before every display of the menu.
inline const Text kWelcomeLine = "Welcome to Quorvel";
inline const Text kChoicePromptLine = "Press the number of your choice";

// Followed by the menu's number of entries, as the number's text (with its sign blank).
inline const Text kInvalidNumberLead = "Invalid number.  Select between 1 and ";

// Sent when the idle limit is reached, before hanging up.
inline const Text kCallBackLine = "Call back when you are there.....";

// Shown locally when the carrier watch finds the carrier gone.
inline const Text kCarrierLostLine = "Carrier is lost.";

// The local screen's lines for the three open results that are not a plain success.
inline const std::array<Text, 1> kAlreadyInstalledLines = {
    "The communications handler is already installed",
};
inline const std::array<Text, 2> kInvalidPortLines = {
    "The com port specified is invalid.  Be sure that",
    "you specified the correct com port in QUORVEL.CFG",
};
inline const std::array<Text, 4> kNoBufferMemoryLines = {
    "You do not have enough memory available for the ",
    "input and output buffers specified by this program.",
    "These are 4096 and 512 bytes, so this is an",
    "unlikely source of error.",
};

// The third value of QUORVEL.CFG: Y sets the locked rate (the second value), N the
// caller's rate from the command line; with anything else the port is never opened.
inline const Text kRateLockedYes = "Y";
inline const Text kRateLockedNo = "N";

// What separates the command line's fields, and the fields in the hand-off line.
inline const Text kFieldSeparator = " ";

// The board's files, in the current directory.
inline const Text kConfigurationFile = "QUORVEL.CFG";
inline const Text kMenuFile = "BBS.MNU";
// An entry's item file is its key followed by this suffix ("1.TXT").
inline const Text kItemFileSuffix = ".TXT";
// The hand-off file. The next-to-last entry names it in lower case; opening a file
// upper-cases its name, so both names write the same file.
inline const Text kHandOffFile = "CORREO.BAT";
inline const Text kHandOffFileLowerCase = "correo.bat";

}  // namespace quorvel::door
