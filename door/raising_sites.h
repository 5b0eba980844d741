// The door's raising sites: every call in the door's steps to an operation that can fail,
// each with the code offset the fatal report shows for it in the main module. An offset,
// once given, stays its site's: a new site takes an offset no site has had, so the same
// call shows the same address in every build, whatever else moved.
#pragma once

#include "runtime/error.h"

namespace quorvel::door::site {

using rt::MainSite;

// Splitting the command line into its fields. A command line with fewer than three
// blanks fails at the rate field (no blank) or at the third field (one or two).
inline constexpr rt::Site kCutRateField = MainSite(0x0031);
inline constexpr rt::Site kCutAfterRate = MainSite(0x0047);
inline constexpr rt::Site kCutPortField = MainSite(0x005D);
inline constexpr rt::Site kCutAfterPort = MainSite(0x0073);
inline constexpr rt::Site kCutThirdField = MainSite(0x0089);
inline constexpr rt::Site kCutRestField = MainSite(0x009F);
// The port number and the line rate from their texts.
inline constexpr rt::Site kPortNumberValue = MainSite(0x00BA);
inline constexpr rt::Site kPortNumberFloor = MainSite(0x00C4);
inline constexpr rt::Site kRateValue = MainSite(0x00DE);
inline constexpr rt::Site kRateRound = MainSite(0x00E8);

// Reading QUORVEL.CFG.
inline constexpr rt::Site kOpenConfiguration = MainSite(0x0112);
inline constexpr rt::Site kReadConfigLine1 = MainSite(0x0129);
inline constexpr rt::Site kReadConfigLine2 = MainSite(0x013A);
inline constexpr rt::Site kReadConfigLine3 = MainSite(0x014B);
inline constexpr rt::Site kReadConfigLine4 = MainSite(0x015C);
inline constexpr rt::Site kReadConfigLine5 = MainSite(0x016D);
inline constexpr rt::Site kCloseConfigurationOnFailure = MainSite(0x0183);
inline constexpr rt::Site kCloseConfiguration = MainSite(0x0194);
// A serial port whose wiring could not be made, once the configuration is read.
inline constexpr rt::Site kMachineIncomplete = MainSite(0x01AD);

// Arming the carrier watch; the end of the program.
inline constexpr rt::Site kArmCarrierWatch = MainSite(0x01C6);
// Both exits end the program, which closes every file still open.
inline constexpr rt::Site kEndProgram = MainSite(0x01F3);

// The menu and the wait for the choice.
inline constexpr rt::Site kOpenMenu = MainSite(0x0215);
inline constexpr rt::Site kMenuAtEnd = MainSite(0x0229);
inline constexpr rt::Site kReadMenuLine = MainSite(0x023A);
inline constexpr rt::Site kCountMenuLine = MainSite(0x024E);
inline constexpr rt::Site kCloseMenu = MainSite(0x0262);
inline constexpr rt::Site kCountIdleCycles = MainSite(0x0291);
inline constexpr rt::Site kChoiceValue = MainSite(0x02B3);
inline constexpr rt::Site kChoiceRound = MainSite(0x02BD);
inline constexpr rt::Site kJoinInvalidNumber = MainSite(0x02D8);

// The hand-off dispatch.
inline constexpr rt::Site kJoinItemFileName = MainSite(0x0314);
inline constexpr rt::Site kOpenItemFile = MainSite(0x0328);
inline constexpr rt::Site kReadItemCommand = MainSite(0x0339);
inline constexpr rt::Site kCloseItemFile = MainSite(0x034A);
inline constexpr rt::Site kOpenHandOffFile = MainSite(0x035E);
inline constexpr rt::Site kJoinFieldSeparator = MainSite(0x0377);
inline constexpr rt::Site kJoinField = MainSite(0x0385);
inline constexpr rt::Site kWriteHandOffLine = MainSite(0x03A2);
inline constexpr rt::Site kCloseHandOffFile = MainSite(0x03B3);
// The after-call command written as the hand-off line.
inline constexpr rt::Site kOpenAfterCallFile = MainSite(0x03E1);
inline constexpr rt::Site kWriteAfterCallLine = MainSite(0x03F5);
inline constexpr rt::Site kCloseAfterCallFile = MainSite(0x0406);

}  // namespace quorvel::door::site
