// Writing the console's bytes to its terminal or its redirected standard output.
#pragma once

#include <string_view>

namespace quorvel::machine {

// Writes all of `bytes` to `fd`, again after an interrupted write. A reader that went away
// or a failing device loses the rest, as a full disk would: the console's output is never
// a reason to stop the door.
void WriteAllOrLose(int fd, std::string_view bytes);

}  // namespace quorvel::machine
