#include "host/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "machine/ascii_case.h"

namespace quorvel::host {
namespace {

constexpr char kDriveC = 'C';
constexpr std::string_view kRootOf = ":\\";
constexpr char kSeparator = '\\';
constexpr std::string_view kCurrentLevel = ".";
constexpr std::string_view kParentLevel = "..";
constexpr size_t kDrivePrefixLength = 3;  // "C:\"

// A level the host cannot hold as one name (a slash would be a host separator, NUL ends
// a host name) or that would step sideways or up.
bool Walkable(std::string_view level) {
  return !level.empty() && level != kCurrentLevel && level != kParentLevel &&
         level.find('/') == std::string_view::npos && level.find('\0') == std::string_view::npos;
}

machine::dos::DosResult DirectoryLevelResult(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return machine::dos::DosResult::AccessDenied;
    case EMFILE:
    case ENFILE:
      return machine::dos::DosResult::TooManyOpenFiles;
    default:
      return machine::dos::DosResult::PathNotFound;  // missing, not a directory, or a link (ELOOP)
  }
}

}  // namespace

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
  if (this != &other) {
    if (Valid()) close(descriptor_);
    descriptor_ = other.Release();
  }
  return *this;
}

HostDescriptor::~HostDescriptor() {
  if (Valid()) close(descriptor_);
}

int HostDescriptor::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

HostLocation LocateOnHost(int root, std::string_view dos_path) {
  HostLocation location;
  if (dos_path.size() < kDrivePrefixLength || dos_path.substr(1, kRootOf.size()) != kRootOf) {
    location.result = machine::dos::DosResult::PathNotFound;
    return location;
  }
  if (machine::AsciiUpper(dos_path.front()) != kDriveC) {
    location.result = machine::dos::DosResult::InvalidDrive;
    return location;
  }

  std::vector<std::string_view> levels;
  for (size_t start = kDrivePrefixLength;;) {
    const size_t end = dos_path.find(kSeparator, start);
    levels.push_back(dos_path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string_view last = levels.back();
  levels.pop_back();

  // Every level is opened for path walking only: search permission is all it needs.
  HostDescriptor directory(openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) {
    location.result = DirectoryLevelResult(errno);
    return location;
  }
  for (const std::string_view level : levels) {
    if (!Walkable(level)) {
      location.result = machine::dos::DosResult::PathNotFound;
      return location;
    }
    const EntryMatch match = MatchEntryIgnoringCase(directory.Get(), std::string(level), {});
    if (match.result != machine::dos::DosResult::Ok || !match.name) {
      location.result =
          match.result != machine::dos::DosResult::Ok ? match.result : machine::dos::DosResult::PathNotFound;
      return location;
    }
    HostDescriptor next(
        openat(directory.Get(), match.name->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      location.result = DirectoryLevelResult(errno);
      return location;
    }
    directory = std::move(next);
  }

  if (last.empty()) {
    location.result = machine::dos::DosResult::AccessDenied;  // the path names a directory, not a file
    return location;
  }
  if (last == kCurrentLevel || last == kParentLevel) {
    location.result = machine::dos::DosResult::PathNotFound;
    return location;
  }
  if (!Walkable(last)) {
    location.result = machine::dos::DosResult::FileNotFound;  // no host entry can have such a name
    return location;
  }
  const EntryMatch match = MatchEntryIgnoringCase(directory.Get(), std::string(last), {});
  if (match.result != machine::dos::DosResult::Ok) {
    location.result = match.result;
    return location;
  }
  location.directory = std::move(directory);
  location.existing = match.name;
  location.new_name = machine::AsciiUpper(last);
  return location;
}

EntryMatch MatchEntryIgnoringCase(int directory, const std::string& name, const EntryRule& taken) {
  const auto admitted = [&](const std::string& entry) { return !taken || taken(directory, entry); };
  struct stat status {};
  if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && admitted(name)) {
    return {machine::dos::DosResult::Ok, name};
  }

  // A fresh descriptor of the same directory, so the listing starts at its beginning
  // and closedir() does not close the caller's. A directory that may be searched but not
  // listed has no entry of another case to offer: only exact names reach into it.
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    if (errno == EACCES || errno == EPERM) return {machine::dos::DosResult::Ok, std::nullopt};
    return {DosResultOfErrno(errno), std::nullopt};
  }
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    const int error = errno;
    close(listing);
    return {DosResultOfErrno(error), std::nullopt};
  }
  const std::string wanted = machine::AsciiUpper(name);
  std::optional<std::string> best;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view candidate(entry->d_name);
    if (candidate == kCurrentLevel || candidate == kParentLevel) continue;
    if (candidate.size() != wanted.size() || machine::AsciiUpper(candidate) != wanted) continue;
    if (best && *best <= candidate) continue;
    std::string owned(candidate);
    if (admitted(owned)) best = std::move(owned);
  }
  closedir(entries);
  return {machine::dos::DosResult::Ok, best};
}

machine::dos::DosResult DosResultOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return machine::dos::DosResult::FileNotFound;
    case ENOTDIR:
      return machine::dos::DosResult::PathNotFound;
    case EMFILE:
    case ENFILE:
      return machine::dos::DosResult::TooManyOpenFiles;
    case EROFS:
      return machine::dos::DosResult::WriteProtected;
    case ETXTBSY:
    case EBUSY:
      return machine::dos::DosResult::SharingViolation;
    case EAGAIN:
      return machine::dos::DosResult::LockViolation;  // a mandatory lock or lease holds the file
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return machine::dos::DosResult::DiskFull;
    case EIO:
      return machine::dos::DosResult::DeviceFailure;
    case EBADF:
      return machine::dos::DosResult::InvalidHandle;
    default:
      return machine::dos::DosResult::AccessDenied;  // EACCES, EPERM, EISDIR, ELOOP, ENXIO, ...
  }
}

}  // namespace quorvel::host
