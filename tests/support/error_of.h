// The error number an action raises, for tests that compare failures by their number.
#pragma once

#include "runtime/error.h"

namespace quorvel::testing {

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
