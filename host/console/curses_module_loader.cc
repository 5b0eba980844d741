#include "host/console/curses_module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

// The module's folder relative to the program's, as installed (set by the build).
#ifndef QUORVEL_CURSES_MODULE_DIR
#define QUORVEL_CURSES_MODULE_DIR "../lib/quorvel"
#endif

namespace quorvel::host::console {

namespace {

// The folder of the running program, from the kernel's own link; empty when it cannot be read.
std::string ProgramFolder() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  const std::string program(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string{} : program.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

}  // namespace

std::variant<CursesConsoleEntry, std::string> LoadCursesModule() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return std::string("cannot read the program's path from /proc/self/exe");
  const std::array<std::string, 2> candidates{
      folder + "/" + kCursesModuleFile,
      folder + "/" + QUORVEL_CURSES_MODULE_DIR + "/" + kCursesModuleFile,
  };
  for (const std::string& path : candidates) {
    if (!IsFile(path)) continue;
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return std::string(dlerror());
    void* const entry = dlsym(module, kCursesConsoleEntryName);
    if (entry == nullptr) {
      std::string why = path + " has no entry " + kCursesConsoleEntryName;
      dlclose(module);
      return why;
    }
    return reinterpret_cast<CursesConsoleEntry>(entry);
  }
  return "no " + std::string(kCursesModuleFile) + " in " + folder + " nor in " + folder + "/" +
         QUORVEL_CURSES_MODULE_DIR;
}

}  // namespace quorvel::host::console
