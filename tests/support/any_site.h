// The site tests pass to operations that can fail where the place of the failing call is
// not what they look at.
#pragma once

#include "runtime/error.h"

namespace quorvel::testing {

inline constexpr rt::Site kAnySite = rt::MainSite(0x0001);

}  // namespace quorvel::testing
