// Host directory trees for the fuzz targets that reach real host entries: laid out in a
// fresh temporary directory from a table, and the process's open descriptors, so a target
// can tell which host file an operation opened.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tests/host/temp_directory.h"

namespace quorvel::fuzz {

struct HostEntry {
  enum class Kind { File, Directory, Link, Fifo };
  Kind kind;
  std::string_view path;  // relative to the tree's root
  std::string_view text;  // a file's bytes, a link's target
  mode_t mode = 0644;     // a file's or directory's permissions
};

// Makes every entry of `entries` below `root`, in order (a directory before what is in it).
// A tree that cannot be made is a broken fuzz set-up: the process ends.
inline void LayOut(const std::filesystem::path& root, std::span<const HostEntry> entries) {
  for (const HostEntry& entry : entries) {
    const std::filesystem::path path = root / entry.path;
    bool made = true;
    switch (entry.kind) {
      case HostEntry::Kind::File: {
        std::ofstream(path, std::ios::binary) << entry.text;
        made = chmod(path.c_str(), entry.mode) == 0;
        break;
      }
      case HostEntry::Kind::Directory:
        made = mkdir(path.c_str(), entry.mode) == 0;
        break;
      case HostEntry::Kind::Link:
        made = symlink(std::string(entry.text).c_str(), path.c_str()) == 0;
        break;
      case HostEntry::Kind::Fifo:
        made = mkfifo(path.c_str(), entry.mode) == 0;
        break;
    }
    if (!made) SetUpFailed(path.c_str());
  }
}

// Removes everything inside `root`, which stays (descriptors of it stay valid).
inline void EmptyDirectory(const std::filesystem::path& root) {
  for (const auto& child : std::filesystem::directory_iterator(root)) {
    if (!child.is_symlink()) chmod(child.path().c_str(), 0700);
    std::filesystem::remove_all(child.path());
  }
}

// The numbers of the process's open descriptors (less the one that lists them).
inline std::set<int> OpenDescriptors() {
  std::set<int> open;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) SetUpFailed("/proc/self/fd");
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor != dirfd(listing)) open.insert(descriptor);
  }
  closedir(listing);
  return open;
}

// The host path a descriptor was opened at, as the kernel names it (links resolved).
inline std::string DescriptorPath(int descriptor) {
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor)).string();
}

}  // namespace quorvel::fuzz
