#include "runtime/file_name.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/ascii_case.h"

namespace quorvel::rt {
namespace {

constexpr char kDriveMark = ':';
constexpr char kBackslash = '\\';
constexpr char kSlash = '/';
constexpr char kDot = '.';
constexpr uint8_t kFirstPrintable = 32;
constexpr std::string_view kRootSeparator = ":\\";
constexpr std::string_view kCurrentLevel = ".";
constexpr std::string_view kParentLevel = "..";

// Bytes that DOS does not allow in a file name; they fail the name, as do control bytes.
constexpr std::string_view kForbiddenBytes = "\"+,:;<=>[]|";
// Wildcards make a name a pattern, which no opening accepts.
constexpr std::string_view kPatternBytes = "*?";

constexpr bool IsSeparator(char c) { return c == kBackslash || c == kSlash; }

bool IsForbidden(char c) {
  return static_cast<uint8_t>(c) < kFirstPrintable || kForbiddenBytes.find(c) != std::string_view::npos ||
         kPatternBytes.find(c) != std::string_view::npos;
}

// The levels of a path being resolved, and whether the path ends naming a directory.
class Levels {
 public:
  explicit Levels(Site site) : site_(site) {}

  // Takes one level of the current directory as the drive reports it.
  void Enter(std::string_view level) {
    if (!level.empty()) levels_.emplace_back(level);
  }

  // Takes one level of the name: "." stays, ".." climbs, an empty level (two separators
  // in a row, or a trailing one) is no level. `last` tells whether a separator follows.
  void Take(std::string_view level, bool last) {
    names_directory_ = last && (level.empty() || level == kCurrentLevel || level == kParentLevel);
    if (level.empty() || level == kCurrentLevel) return;
    if (level == kParentLevel) {
      if (levels_.empty()) Raise(Err::BadFileName, site_);
      levels_.pop_back();
      return;
    }
    if (std::count(level.begin(), level.end(), kDot) > 1) Raise(Err::BadFileName, site_);
    levels_.emplace_back(level);
  }

  Text FullPath(char drive) const {
    Text path(1, drive);
    path += kRootSeparator;
    for (size_t i = 0; i < levels_.size(); ++i) {
      if (i != 0) path += kBackslash;
      path += levels_[i];
    }
    if (names_directory_ && !levels_.empty()) path += kBackslash;
    return path;
  }

 private:
  Site site_;
  std::vector<Text> levels_;
  bool names_directory_ = false;
};

}  // namespace

Text ResolveFileName(const Text& name, const machine::dos::DosDrive& drive, Site site) {
  if (name.empty()) Raise(Err::BadFileNameOrNumber, site);

  // Drive: "X:" in front names it, otherwise the current drive.
  const bool has_drive = name.size() >= 2 && name[1] == kDriveMark;
  const char drive_letter = has_drive ? machine::AsciiUpper(name[0]) : drive.CurrentDrive();
  const std::string_view rest = std::string_view(name).substr(has_drive ? 2 : 0);

  // The drive must be usable, and a relative name starts from its current directory.
  const std::optional<std::string> current = drive.CurrentDirectory(drive_letter);
  if (!current) Raise(Err::DeviceUnavailable, site);

  Levels levels(site);
  const bool from_root = !rest.empty() && IsSeparator(rest.front());
  if (!from_root) {
    size_t start = 0;
    while (start <= current->size()) {
      const size_t end = std::min(current->find(kBackslash, start), current->size());
      levels.Enter(std::string_view(*current).substr(start, end - start));
      start = end + 1;
    }
  }

  // The rest of the name: every byte upper-cased and tested, levels split at separators.
  Text level;
  for (const char byte : rest) {
    if (IsForbidden(byte)) Raise(Err::BadFileName, site);
    if (IsSeparator(byte)) {
      levels.Take(level, false);
      level.clear();
    } else {
      level += machine::AsciiUpper(byte);
    }
  }
  levels.Take(level, true);

  Text path = levels.FullPath(drive_letter);
  if (path.size() > kMaxDosPathLength) Raise(Err::BadFileName, site);
  return path;
}

}  // namespace quorvel::rt
