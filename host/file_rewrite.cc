#include "host/file_rewrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quorvel::host {
namespace {

using machine::dos::DosResult;

// Names tried for the new file before the rewrite gives up. Each is random, so a name
// already taken is a leftover of a run that was killed outright, or a planted one.
constexpr int kNameTries = 8;

// A random suffix for a temporary name; the clock stands in where the kernel gives none.
uint64_t RandomSuffix() {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof random)) return random;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(getpid()) << 32);
}

// ".CORREO.BAT.3f9a0c1d2e4b5a69" for "CORREO.BAT".
std::string TemporaryNameFor(const std::string& name) {
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(RandomSuffix()));
  return "." + name + "." + suffix;
}

}  // namespace

int CreateNewFile(int directory, const std::string& name, mode_t mode) {
  return openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

FileRewrite::FileRewrite(HostLocation location, HostDescriptor old_file) {
  if (location.result != DosResult::Ok) {
    Spoil(location.result);
    return;
  }
  directory_ = std::move(location.directory);
  name_ = location.existing ? std::move(*location.existing) : std::move(location.new_name);
  struct stat old {};
  const mode_t mode = fstat(old_file.Get(), &old) == 0 ? (old.st_mode & kNewFileMode) : kNewFileMode;
  if (CreateBeside(mode)) return;  // the old file's descriptor is closed: its name is all we need
  if (errno == EACCES || errno == EPERM) {
    in_place_ = true;
    file_ = std::move(old_file);
    if (ftruncate(file_.Get(), 0) != 0) Spoil(DosResultOfErrno(errno));
    return;
  }
  Spoil(errno == EEXIST ? DosResult::AccessDenied : DosResultOfErrno(errno));
}

FileRewrite::~FileRewrite() {
  if (!finished_ && !temporary_.empty()) unlinkat(directory_.Get(), temporary_.c_str(), 0);
}

bool FileRewrite::CreateBeside(mode_t mode) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string candidate = TemporaryNameFor(name_);
    HostDescriptor made(CreateNewFile(directory_.Get(), candidate, mode));
    if (made.Valid()) {
      temporary_ = std::move(candidate);
      file_ = std::move(made);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;  // errno is EEXIST
}

void FileRewrite::Spoil(DosResult result) {
  if (!failure_) failure_ = result;
}

void FileRewrite::RemoveBoth() {
  if (!directory_.Valid()) return;
  if (!temporary_.empty()) unlinkat(directory_.Get(), temporary_.c_str(), 0);
  temporary_.clear();
  unlinkat(directory_.Get(), name_.c_str(), 0);
}

DosResult FileRewrite::Finish() {
  finished_ = true;
  if (in_place_) {
    const bool emptied = !failure_ || ftruncate(file_.Get(), 0) == 0;
    // On Linux the descriptor is gone after close(2) even when it reports EINTR.
    const bool closed = close(file_.Release()) == 0 || errno != EIO;
    return emptied && closed ? DosResult::Ok : DosResult::DeviceFailure;
  }
  if (failure_) {
    // The failure was told at the write; the close only clears the name.
    file_ = HostDescriptor();
    RemoveBoth();
    return DosResult::Ok;
  }
  // A file system that reports a lost write only at the close (a full disk over the
  // network, say) spoils the rewrite here.
  const bool closed = close(file_.Release()) == 0 || errno == EINTR;
  if (closed && renameat(directory_.Get(), temporary_.c_str(), directory_.Get(), name_.c_str()) == 0) {
    temporary_.clear();
    return DosResult::Ok;
  }
  Spoil(DosResult::DeviceFailure);
  RemoveBoth();
  return DosResult::DeviceFailure;
}

}  // namespace quorvel::host
