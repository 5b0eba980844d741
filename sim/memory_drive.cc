/*
 * Keeps one DOS drive in memory: file contents keyed by upper-cased full path, a set of directory
 * paths, and a table of open handles that hold a path, an access mode and a position. Open,
 * Create, Read, Write and Close first pass through Enter, which counts the call and may hand back
 * a failure planted by FailNext. Open and Create then resolve the path with Locate and claim a
 * handle; Read and Write look the file up again by the handle's path, so handles on the same file
 * see each other's changes at once.
 */
#include "sim/memory_drive.h"

#include <algorithm>
#include <stdexcept>

#include "machine/ascii_case.h"

namespace quorvel::sim {
namespace {

constexpr char kSeparator = '\\';
constexpr std::string_view kRootOf = ":\\";

}  // namespace

// Parent directories must have been added first, otherwise Locate refuses the path and this
// throws. A file already at the path is replaced, bytes and read-only flag together.
void MemoryDrive::AddFile(const std::string& path, std::string bytes, bool read_only) {
  std::string key;
  if (Locate(path, key) != machine::dos::DosResult::Ok) throw std::invalid_argument("no place for file " + path);
  files_[key] = File{std::move(bytes), read_only};
}

// Parents go in before children. Adding the same directory twice throws too, because Locate
// answers AccessDenied for a path that is already a directory.
void MemoryDrive::AddDirectory(const std::string& path) {
  std::string key;
  if (Locate(path, key) != machine::dos::DosResult::Ok || files_.count(key) != 0) {
    throw std::invalid_argument("no place for directory " + path);
  }
  directories_.insert(key);
}

// Skips Locate and Enter, so looking at a file neither counts as a service call nor uses up a
// planted failure.
std::optional<std::string> MemoryDrive::FileBytes(const std::string& path) const {
  const auto found = files_.find(machine::AsciiUpper(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.bytes;
}

// Holds one pending result per service: a second call before that service runs replaces the first.
void MemoryDrive::FailNext(DosService service, machine::dos::DosResult result) { injected_[Index(service)] = result; }

// Calls that are about to fail are counted as well. The planted result is cleared as it is handed
// out, so it hits exactly one call.
std::optional<machine::dos::DosResult> MemoryDrive::Enter(DosService service) {
  ++counts_[Index(service)];
  std::optional<machine::dos::DosResult> injected = injected_[Index(service)];
  injected_[Index(service)].reset();
  return injected;
}

// Walks the path level by level and writes `key` only on reaching the last one. For \A\B.TXT after
// the drive, the first pass checks that the directory up to A exists, the second finds no further
// separator and takes the whole path as the key.
machine::dos::DosResult MemoryDrive::Locate(std::string_view path, std::string& key) const {
  const std::string upper = machine::AsciiUpper(path);
  // The length test comes first so that the substring and the drive letter below exist. Relative
  // paths end here.
  if (upper.size() < 3 || upper.substr(1, 2) != kRootOf) return machine::dos::DosResult::PathNotFound;
  if (upper[0] != kDrive) return machine::dos::DosResult::InvalidDrive;
  // Every level before the last must be an existing directory; "." and ".." are never
  // followed, so nothing can name a place above the root.
  size_t level_start = 3;
  while (true) {
    const size_t separator = upper.find(kSeparator, level_start);
    const std::string_view level =
        std::string_view(upper).substr(level_start, separator == std::string::npos ? std::string::npos
                                                                                   : separator - level_start);
    if (level == "." || level == "..") return machine::dos::DosResult::PathNotFound;
    if (separator == std::string::npos) {
      if (level.empty()) return machine::dos::DosResult::AccessDenied;  // the directory itself
      key = upper;
      return directories_.count(key) != 0 ? machine::dos::DosResult::AccessDenied : machine::dos::DosResult::Ok;
    }
    // Directory keys carry no trailing backslash, so the text before the separator is the key to
    // look for. A doubled backslash shows up as an empty level.
    if (level.empty() || directories_.count(upper.substr(0, separator)) == 0) {
      return machine::dos::DosResult::PathNotFound;
    }
    level_start = separator + 1;
  }
}

// Gives the lowest free number, so a closed handle's number is the first to be reused if it lies
// below the other free ones.
std::optional<machine::dos::DosHandle> MemoryDrive::FreeHandle() const {
  if (handles_.size() >= handle_limit_) return std::nullopt;
  machine::dos::DosHandle handle = kFirstFileHandle;
  while (handles_.count(handle) != 0) ++handle;
  return handle;
}

size_t MemoryDrive::StoredBytes() const {
  size_t total = 0;
  for (const auto& [path, file] : files_) total += file.bytes.size();
  return total;
}

std::optional<std::string> MemoryDrive::CurrentDirectory(char drive) const {
  if (drive != kDrive || !current_directory_available_) return std::nullopt;
  return current_directory_;
}

// The order of the checks decides which error wins: a missing file is reported even when the
// handle table is full.
machine::dos::DosOpened MemoryDrive::Open(std::string_view path, machine::dos::DosAccess access) {
  if (const auto injected = Enter(DosService::Open)) return {*injected, 0};
  std::string key;
  if (const machine::dos::DosResult located = Locate(path, key); located != machine::dos::DosResult::Ok) {
    return {located, 0};
  }
  const auto file = files_.find(key);
  if (file == files_.end()) return {machine::dos::DosResult::FileNotFound, 0};
  if (access == machine::dos::DosAccess::WriteOnly && file->second.read_only) {
    return {machine::dos::DosResult::AccessDenied, 0};
  }
  const std::optional<machine::dos::DosHandle> handle = FreeHandle();
  if (!handle) return {machine::dos::DosResult::TooManyOpenFiles, 0};
  handles_[*handle] = OpenFile{key, access, 0};
  return {machine::dos::DosResult::Ok, *handle};
}

machine::dos::DosOpened MemoryDrive::Create(std::string_view path) {
  if (const auto injected = Enter(DosService::Create)) return {*injected, 0};
  std::string key;
  if (const machine::dos::DosResult located = Locate(path, key); located != machine::dos::DosResult::Ok) {
    return {located, 0};
  }
  const auto file = files_.find(key);
  if (file != files_.end() && file->second.read_only) return {machine::dos::DosResult::AccessDenied, 0};
  const std::optional<machine::dos::DosHandle> handle = FreeHandle();
  if (!handle) return {machine::dos::DosResult::TooManyOpenFiles, 0};
  // Emptied only once a handle is certain, so a refused Create leaves an existing file's bytes
  // intact.
  files_[key].bytes.clear();
  handles_[*handle] = OpenFile{key, machine::dos::DosAccess::WriteOnly, 0};
  return {machine::dos::DosResult::Ok, *handle};
}

machine::dos::DosTransferred MemoryDrive::Read(machine::dos::DosHandle handle, std::span<uint8_t> into) {
  if (const auto injected = Enter(DosService::Read)) return {*injected, 0};
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return {machine::dos::DosResult::InvalidHandle, 0};
  if (open->second.access != machine::dos::DosAccess::ReadOnly) return {machine::dos::DosResult::AccessDenied, 0};
  // at() throws if the entry is gone, so code that removes files must deal with their open handles
  // first.
  const std::string& bytes = files_.at(open->second.path).bytes;
  // Another handle may have shortened the file since. With position 10 and 4 bytes left, this
  // gives 4 and a count of 0, where the plain subtraction would wrap. End of file is likewise Ok
  // with 0 bytes.
  const size_t position = std::min(open->second.position, bytes.size());
  const size_t count = std::min(into.size(), bytes.size() - position);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, into.begin());
  open->second.position = position + count;
  return {machine::dos::DosResult::Ok, static_cast<uint32_t>(count)};
}

machine::dos::DosTransferred MemoryDrive::Write(machine::dos::DosHandle handle, std::span<const uint8_t> bytes) {
  if (const auto injected = Enter(DosService::Write)) return {*injected, 0};
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return {machine::dos::DosResult::InvalidHandle, 0};
  if (open->second.access != machine::dos::DosAccess::WriteOnly) return {machine::dos::DosResult::AccessDenied, 0};
  std::string& stored = files_.at(open->second.path).bytes;
  const size_t position = std::min(open->second.position, stored.size());
  // As in DOS, writing zero bytes cuts the file off at the current position.
  if (bytes.empty()) {
    stored.resize(position);
    return {machine::dos::DosResult::Ok, 0};
  }
  size_t count = bytes.size();
  if (capacity_) {
    const size_t used = StoredBytes();
    const size_t room = used < *capacity_ ? *capacity_ - used : 0;
    // Overwritten bytes need no new room. With capacity 100, 98 bytes used and position 5 in an
    // 8-byte file, a 10-byte write stores 3 + 2 = 5. Such a short write still returns Ok, so
    // callers must compare the count; DiskFull comes only when nothing fits.
    count = std::min(count, stored.size() - position + room);
    if (count == 0) return {machine::dos::DosResult::DiskFull, 0};
  }
  // Grows only, so a write in the middle keeps the bytes after it.
  if (position + count > stored.size()) stored.resize(position + count);
  std::copy_n(bytes.begin(), count, stored.begin() + static_cast<std::ptrdiff_t>(position));
  open->second.position = position + count;
  return {machine::dos::DosResult::Ok, static_cast<uint32_t>(count)};
}

machine::dos::DosResult MemoryDrive::Close(machine::dos::DosHandle handle) {
  if (const auto injected = Enter(DosService::Close)) {
    // A failing close still frees the handle, as the interface promises.
    handles_.erase(handle);
    return *injected;
  }
  // Nothing needs flushing, since Write has already changed the stored bytes. A second close of
  // the same handle gives InvalidHandle unless the number has been reopened.
  return handles_.erase(handle) != 0 ? machine::dos::DosResult::Ok : machine::dos::DosResult::InvalidHandle;
}

}  // namespace quorvel::sim
