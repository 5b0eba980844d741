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

// Why `table`, from the module at `path`, is not one the program can use; empty when it is.
std::string Mismatch(const std::string& path, const QuorvelCursesModule* table) {
  if (table == nullptr) return path + " gives no table";
  if (table->version == QUORVEL_CURSES_MODULE_VERSION && table->size == sizeof(QuorvelCursesModule)) return {};
  return path + " is built for interface version " + std::to_string(table->version) + " (a table of " +
         std::to_string(table->size) + " bytes), the program for version " +
         std::to_string(QUORVEL_CURSES_MODULE_VERSION) + " (" + std::to_string(sizeof(QuorvelCursesModule)) +
         " bytes)";
}

}  // namespace

CursesModuleOrWhy LoadCursesModuleFrom(const std::string& path) {
  void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return std::string(dlerror());
  std::string why;
  if (void* const entry = dlsym(module, QUORVEL_CURSES_MODULE_ENTRY)) {
    // The entry's type is the same in every version of the interface; the table's size
    // and version, its first two fields, say whether the rest may be read.
    const QuorvelCursesModule* const table = reinterpret_cast<QuorvelCursesModuleEntry>(entry)();
    why = Mismatch(path, table);
    if (why.empty()) return table;
  } else {
    why = path + " has no entry " + QUORVEL_CURSES_MODULE_ENTRY;
  }
  dlclose(module);
  return why;
}

CursesModuleOrWhy LoadCursesModule() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return std::string("cannot read the program's path from /proc/self/exe");
  const std::array<std::string, 2> candidates{
      folder + "/" + kCursesModuleFile,
      folder + "/" + QUORVEL_CURSES_MODULE_DIR + "/" + kCursesModuleFile,
  };
  for (const std::string& path : candidates) {
    if (IsFile(path)) return LoadCursesModuleFrom(path);
  }
  return "no " + std::string(kCursesModuleFile) + " in " + folder + " nor in " + folder + "/" +
         QUORVEL_CURSES_MODULE_DIR;
}

}  // namespace quorvel::host::console
