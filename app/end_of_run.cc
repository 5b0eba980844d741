#include "app/end_of_run.h"

#include <array>
#include <utility>

namespace quorvel::app {

void RegisterEndOfRun(rt::Control& control, EndOfRun stages) {
  // In the order they run; registered from the last, since the newest runs first.
  std::array<rt::Control::Hook*, 6> in_order{&stages.remove_driver,    &stages.finish_transmission,
                                             &stages.finish_diagnosis, &stages.finish_log,
                                             &stages.restore_console,  &stages.release_sysop_lines};
  for (auto stage = in_order.rbegin(); stage != in_order.rend(); ++stage) {
    if (**stage) control.AtEnd(std::move(**stage));
  }
}

}  // namespace quorvel::app
