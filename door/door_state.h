// The one record of a run: every value the door's steps share.
#pragma once

#include <cstdint>

#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::door {

using rt::Text;

// The four fields of the command line.
struct CommandArgs {
  Text RateArg;   // before the first blank; the caller's rate
  Text PortArg;   // the one character after the first blank
  Text ThirdArg;  // up to the next blank
  Text RestArg;   // everything after that, blanks included
};

// The five values of QUORVEL.CFG, in file order.
struct ConfigLines {
  Text ConfigLine1;  // not used
  Text LockedRate;
  Text RateLocked;  // "Y", "N", or anything else
  Text ConfigLine4;  // not used
  Text AfterCallCommand;
};

struct DoorState {
  CommandArgs Args;
  ConfigLines Config;
  int16_t PortNumber = 0;
  int32_t LineRate = 0;
  int16_t OpenResult = 0;
  int16_t MenuCount = 0;
  Text ChoiceKey;
  int16_t Selection = 0;
  Text LocalKey;
  int16_t IdlePolls = 0;
  int16_t IdleCycles = 0;
  // The dispatch's work texts.
  Text ItemFile;
  Text ItemCommand;
  Text HandOffLine;
};

// a + b for a 16-bit field of the door; a result outside -32768..32767 fails with
// "Overflow" and leaves the field as it was.
inline int16_t AddInt16(int16_t a, int b, rt::Site site) {
  const int sum = a + b;
  if (sum < INT16_MIN || sum > INT16_MAX) rt::Raise(rt::Err::Overflow, site);
  return static_cast<int16_t>(sum);
}

}  // namespace quorvel::door
