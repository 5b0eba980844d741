// The board check on the host: lists the directory (for names no menu entry reaches,
// symbolic links and a CORREO.BAT left behind), then reads the board through the door's
// drive made read-only.
#include "app/board_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/board_report.h"
#include "app/environment_settings.h"
#include "app/read_only_drive.h"
#include "door/door_texts.h"
#include "host/host_drive.h"
#include "machine/ascii_case.h"

namespace quorvel::app {
namespace {

// Whether `directory/name` is a symbolic link, as the door (which never follows one) sees it.
bool IsSymlink(int directory, const std::string& name) {
  struct stat status {};
  return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Whether the door could create or rewrite CORREO.BAT in `directory`.
bool HandOffWritable(const std::string& directory, const BoardListing& listing) {
  const auto hand_off = listing.entries.find(door::kHandOffFile);
  if (hand_off != listing.entries.end()) {
    return !hand_off->second.symlink && access((directory + "/" + hand_off->second.name).c_str(), W_OK) == 0;
  }
  return access(directory.c_str(), W_OK | X_OK) == 0;
}

// The directory's entries; false (errno set) when it cannot be listed.
bool ListBoard(const std::string& directory, BoardListing& listing) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // An entry spelled exactly in capitals wins, as the door's own name matching does.
    const std::string upper = machine::AsciiUpper(name);
    const auto found = listing.entries.find(upper);
    if (found == listing.entries.end() || name == upper) listing.entries[upper] = {name, IsSymlink(dirfd(dir), name)};
  }
  closedir(dir);
  return true;
}

// A directory that may be searched but not listed: the door reaches its files by their
// exact names only, so the check looks up exactly those (the board's files and the item
// file of every letter and digit key) instead of listing.
void LookUpBoardNames(const std::string& directory, BoardListing& listing) {
  const int dir = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names{door::kConfigurationFile, door::kMenuFile, door::kHandOffFile};
  for (const char key : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    names.push_back(std::string(1, key) + std::string(door::kItemFileSuffix));
  }
  for (const std::string& name : names) {
    struct stat status {};
    if (fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      listing.entries[name] = {name, S_ISLNK(status.st_mode)};
    }
  }
  close(dir);
}

}  // namespace

bool IsBoardCheck(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--check") == 0;
}

int RunBoardCheck(int argc, const char* const* argv) {
  const std::string directory = argc >= 3 ? argv[2] : ".";
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);
  BoardListing listing;
  std::unique_ptr<host::HostDrive> drive = host::HostDrive::RootedAt(directory);
  if (drive == nullptr) {
    std::fprintf(stderr, "quorvel: --check: cannot read the directory %s: %s\n", directory.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (!ListBoard(directory, listing)) {
    // The door needs only search permission; the check goes on with what it can reach.
    listing.unlisted_reason = std::strerror(errno);
    listing.entries.clear();
    LookUpBoardNames(directory, listing);
  }
  listing.hand_off_writable = HandOffWritable(directory, listing);
  ReadOnlyDrive read_only(*drive);
  const BoardReport report = CheckBoard(read_only, listing, directory, args, args.empty(), EnvironmentSetting);
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  return std::fflush(stdout) == 0 ? report.status : 2;
}

}  // namespace quorvel::app
