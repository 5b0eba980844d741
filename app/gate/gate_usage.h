// What the gateway says about itself: --help (the usage, every option and every exit
// status, from the one status table) and --version, on standard output.
#pragma once

#include <string>

namespace quorvel::app::gate {

std::string GateHelpText();
std::string GateVersionText();

}  // namespace quorvel::app::gate
