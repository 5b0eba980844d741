#include "host/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "host/host_path.h"
#include "host/write_all.h"

namespace quorvel::host {
namespace {

constexpr char kDriveC = 'C';
// Handles 0 to 4 belong to the standard devices; files get the lowest free one above.
constexpr machine::dos::DosHandle kFirstFileHandle = 5;
// Opened without blocking (a FIFO in place of a file must not hang the door) and never
// through a link; the file is checked to be a regular one before it is used.
constexpr int kFileOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Checks that the freshly opened descriptor is a regular file, writable when it is to be
// written (a file without the owner's write bit is read-only, even to a superuser), and
// turns blocking back on. Ok, or why the file is refused.
machine::dos::DosResult AcceptOpenedFile(int descriptor, machine::dos::DosAccess access) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return DosResultOfErrno(errno);
  if (!S_ISREG(status.st_mode)) return machine::dos::DosResult::AccessDenied;
  if (access == machine::dos::DosAccess::WriteOnly && (status.st_mode & S_IWUSR) == 0) {
    return machine::dos::DosResult::AccessDenied;
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return DosResultOfErrno(errno);
  return machine::dos::DosResult::Ok;
}

// Opens the existing entry found by LocateOnHost; on failure nothing is left open.
machine::dos::DosResult OpenExisting(const HostLocation& location, machine::dos::DosAccess access,
                                     HostDescriptor& file) {
  const int mode = access == machine::dos::DosAccess::ReadOnly ? O_RDONLY : O_WRONLY;
  HostDescriptor opened(openat(location.directory.Get(), location.existing->c_str(), mode | kFileOpenFlags));
  if (!opened.Valid()) return DosResultOfErrno(errno);
  if (const machine::dos::DosResult accepted = AcceptOpenedFile(opened.Get(), access);
      accepted != machine::dos::DosResult::Ok)
    return accepted;
  file = std::move(opened);
  return machine::dos::DosResult::Ok;
}

// A refusal to create a new entry: a full disk or quota means no room for the entry.
machine::dos::DosResult CreationResultOfErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return machine::dos::DosResult::NoFreeDirectoryEntry;
    case EEXIST:
      return machine::dos::DosResult::AccessDenied;  // appeared meanwhile, possibly as a link
    default:
      return DosResultOfErrno(error);
  }
}

// A refused read or write on a handle known to be open: a bad descriptor then means the
// handle was opened for the other direction.
machine::dos::DosResult TransferResultOfErrno(int error) {
  return error == EBADF ? machine::dos::DosResult::AccessDenied : DosResultOfErrno(error);
}

}  // namespace

std::unique_ptr<HostDrive> HostDrive::RootedAt(const std::string& directory) {
  // Opened for path walking only, so a directory that may be searched but not listed
  // (mode 0711) is still a drive. Reaching "." from it proves the search permission,
  // which an O_PATH open of the directory itself does not need.
  HostDescriptor named(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!named.Valid()) return nullptr;
  return RootedAt(named.Get());
}

std::unique_ptr<HostDrive> HostDrive::RootedAt(int directory) {
  const int root = openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return nullptr;
  return std::unique_ptr<HostDrive>(new HostDrive(root));
}

std::unique_ptr<HostDrive> HostDrive::Unreachable() {
  return std::unique_ptr<HostDrive>(new HostDrive(-1));
}

HostDrive::~HostDrive() {
  handles_.clear();  // an unfinished rewrite removes its new file and leaves the old one
  if (root_ >= 0) close(root_);
}

char HostDrive::CurrentDrive() const { return kDriveC; }

std::optional<std::string> HostDrive::CurrentDirectory(char drive) const {
  // The door's current directory is the root of its drive: the start directory.
  if (drive != kDriveC) return std::nullopt;
  return std::string();
}

machine::dos::DosOpened HostDrive::Adopt(OpenFile file) {
  machine::dos::DosHandle handle = kFirstFileHandle;
  for (const auto& [taken, unused] : handles_) {
    if (taken != handle) break;
    if (handle == std::numeric_limits<machine::dos::DosHandle>::max()) {
      return {machine::dos::DosResult::TooManyOpenFiles, 0};
    }
    ++handle;
  }
  handles_.emplace(handle, std::move(file));
  return {machine::dos::DosResult::Ok, handle};
}

HostDrive::OpenFile* HostDrive::Find(machine::dos::DosHandle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

std::optional<machine::dos::DosResult> HostDrive::BeginRewrite(OpenFile& open) {
  open.rewrite = std::make_unique<FileRewrite>(LocateOnHost(root_, open.path), std::move(open.file));
  open.emptied = false;
  return open.rewrite->Failure();
}

machine::dos::DosOpened HostDrive::Open(std::string_view path, machine::dos::DosAccess access) {
  const HostLocation location = LocateOnHost(root_, path);
  if (location.result != machine::dos::DosResult::Ok) return {location.result, 0};
  if (!location.existing) return {machine::dos::DosResult::FileNotFound, 0};
  OpenFile open;
  if (const machine::dos::DosResult opened = OpenExisting(location, access, open.file);
      opened != machine::dos::DosResult::Ok)
    return {opened, 0};
  if (access == machine::dos::DosAccess::WriteOnly) open.path = path;
  return Adopt(std::move(open));
}

machine::dos::DosOpened HostDrive::Create(std::string_view path) {
  const HostLocation location = LocateOnHost(root_, path);
  if (location.result != machine::dos::DosResult::Ok) return {location.result, 0};
  OpenFile open;
  open.path = path;
  if (location.existing) {
    if (const machine::dos::DosResult opened =
            OpenExisting(location, machine::dos::DosAccess::WriteOnly, open.file);
        opened != machine::dos::DosResult::Ok) {
      return {opened, 0};
    }
    // Emptied to be written again: the old file stays as it was until the handle writes
    // or is closed, when its rewrite begins.
    open.emptied = true;
  } else {
    open.file = HostDescriptor(CreateNewFile(location.directory.Get(), location.new_name, kNewFileMode));
    if (!open.file.Valid()) return {CreationResultOfErrno(errno), 0};
  }
  return Adopt(std::move(open));
}

machine::dos::DosTransferred HostDrive::Read(machine::dos::DosHandle handle, std::span<uint8_t> into) {
  const OpenFile* open = Find(handle);
  if (open == nullptr) return {machine::dos::DosResult::InvalidHandle, 0};
  while (true) {
    const ssize_t count = read(open->Descriptor(), into.data(), into.size());
    if (count >= 0) return {machine::dos::DosResult::Ok, static_cast<uint32_t>(count)};
    if (errno != EINTR) return {TransferResultOfErrno(errno), 0};
  }
}

machine::dos::DosTransferred HostDrive::Write(machine::dos::DosHandle handle, std::span<const uint8_t> bytes) {
  OpenFile* open = Find(handle);
  if (open == nullptr) return {machine::dos::DosResult::InvalidHandle, 0};
  if (open->rewrite) {
    if (const std::optional<machine::dos::DosResult> failure = open->rewrite->Failure()) return {*failure, 0};
  }
  if (open->emptied) {
    if (const std::optional<machine::dos::DosResult> failure = BeginRewrite(*open)) return {*failure, 0};
  }
  if (bytes.empty()) {
    // Zero bytes cut the file at the current position; at its start, before anything was
    // written through the handle, that empties the file to be written again.
    const off_t position = lseek(open->Descriptor(), 0, SEEK_CUR);
    if (position == 0 && !open->path.empty() && !open->rewrite) {
      return {BeginRewrite(*open).value_or(machine::dos::DosResult::Ok), 0};
    }
    if (position < 0 || ftruncate(open->Descriptor(), position) != 0) {
      const machine::dos::DosResult refused = TransferResultOfErrno(errno);
      if (open->rewrite) open->rewrite->Spoil(refused);
      return {refused, 0};
    }
    return {machine::dos::DosResult::Ok, 0};
  }
  const WriteAllResult put = WriteAll(open->Descriptor(), bytes.data(), bytes.size());
  if (put.written < bytes.size() && open->rewrite) {
    open->rewrite->Spoil(put.error != 0 ? TransferResultOfErrno(put.error) : machine::dos::DosResult::DiskFull);
  }
  // Whatever was taken before the refusal is reported by its count, so the caller knows
  // exactly which bytes are still to be written; only a refusal of the first byte fails.
  if (put.written == 0 && put.error != 0) return {TransferResultOfErrno(put.error), 0};
  return {machine::dos::DosResult::Ok, static_cast<uint32_t>(put.written)};
}

machine::dos::DosResult HostDrive::Close(machine::dos::DosHandle handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return machine::dos::DosResult::InvalidHandle;
  OpenFile open = std::move(found->second);
  handles_.erase(found);
  // A file created over and closed unwritten is empty: written anew with nothing. When
  // that cannot begin, the close cannot leave the file as asked.
  if (open.emptied && BeginRewrite(open)) {
    open.rewrite->Finish();
    return machine::dos::DosResult::DeviceFailure;
  }
  if (open.rewrite) return open.rewrite->Finish();
  // On Linux the descriptor is gone after close(2) even when it reports EINTR.
  if (close(open.file.Release()) != 0 && errno == EIO) return machine::dos::DosResult::DeviceFailure;
  return machine::dos::DosResult::Ok;
}

}  // namespace quorvel::host
