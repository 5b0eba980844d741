// quorvel-node --check: the door's own board check (the door program run with --check,
// its report printed as it is), then, for each key whose run writes a hand-off line, the
// target the runner would start for it from the hand-off directory: found, not an
// executable file, missing, refused (a target another user may change), or a line the
// runner cannot carry out; a hand-off directory another user may change is reported once,
// for every key. Writes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::app::node {

// What the door's check gives when it cannot run (and what this check then gives).
inline constexpr int kCheckCannotRun = 2;

// Runs the door program `door` as "--check BOARD FIELDS..." (its sample command line when
// `fields` is empty; its port wired as a call would wire it: `wiring` (the --line option), else the environment's
// setting, else the runner's standard input and output), then reports the targets on standard output. Gives the door check's
// status (0 no warnings, 1 warnings, 2 the door cannot run the board), raised to 1 when a
// key's target is missing, cannot be run or is refused, when the hand-off directory is
// refused, or when a key's line cannot be carried out; 2 when the
// door program cannot be run.
int CheckBoardTargets(const std::string& door, const std::string& handoff, const std::string& board,
                      const std::vector<std::string>& fields, const std::optional<std::string>& wiring);

}  // namespace quorvel::app::node
