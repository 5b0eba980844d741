// The curses module the build made, loaded through the program's own loader, for the tests
// of the curses console and of the module's boundary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/console/curses_module_loader.h"

namespace quorvel::host::host_test {

// The built module's table, loaded once for the test program; null, and the calling test
// failed with the reason, when it cannot be loaded.
inline const QuorvelCursesModule* BuiltCursesModule() {
  static const console::CursesModuleOrWhy loaded = console::LoadCursesModuleFrom(QUORVEL_TEST_CURSES_MODULE);
  if (const auto* why = std::get_if<std::string>(&loaded)) {
    ADD_FAILURE() << "the built curses module cannot be loaded: " << *why;
    return nullptr;
  }
  return std::get<const QuorvelCursesModule*>(loaded);
}

}  // namespace quorvel::host::host_test
