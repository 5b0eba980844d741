// What tests of operations that can fail share: the site to pass where the place of the
// failing call is not what the test looks at, and the number of the error an action raises.
#pragma once

#include "runtime/error.h"

namespace quorvel::testing {

inline constexpr rt::Site kAnySite = rt::MainSite(0x0001);

// The number of the run-time error `action` raises, or 0 when it raises none.
template <typename Action>
int ErrorOf(Action&& action) {
  try {
    action();
  } catch (const rt::RuntimeError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace quorvel::testing
