// A DOS drive held in memory, for tests and fuzzing: files and directories of one drive,
// handles with positions, a disk capacity, read-only files, and a one-shot failure per
// service so that every refusal the runtime maps can be produced on demand. It also
// counts the services asked, so buffering (one read or write per 512 bytes) can be seen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "machine/dos/dos_drive.h"

namespace quorvel::sim {

enum class DosService : uint8_t { Open, Create, Read, Write, Close };
inline constexpr size_t kDosServiceCount = 5;

class MemoryDrive final : public machine::dos::DosDrive {
 public:
  // The one drive letter this drive answers for.
  static constexpr char kDrive = 'C';
  // Handles 0 to 4 belong to the standard devices; files get the lowest free one above.
  static constexpr machine::dos::DosHandle kFirstFileHandle = 5;
  static constexpr size_t kDefaultHandleLimit = 15;

  MemoryDrive() = default;

  // Puts a file at a full path such as "C:\A.TXT" (its directories must exist),
  // replacing one that is there. Paths are matched ignoring the case of a to z.
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  // Adds a directory; "C:\SUB\INNER" needs "C:\SUB" first.
  void AddDirectory(const std::string& path);
  // The bytes of a file, or nothing when there is no such file.
  std::optional<std::string> FileBytes(const std::string& path) const;

  // The current directory of the drive as CurrentDirectory reports it ("" is the root).
  void SetCurrentDirectory(std::string directory) { current_directory_ = std::move(directory); }
  // Lets CurrentDirectory fail for the drive itself (a drive whose state is unknown).
  void SetCurrentDirectoryAvailable(bool available) { current_directory_available_ = available; }
  // Total bytes all files may hold; a write beyond it is done only in part.
  void SetCapacity(size_t bytes) { capacity_ = bytes; }
  // How many files may be open at once.
  void SetHandleLimit(size_t handles) { handle_limit_ = handles; }
  // The next call of `service` fails with `result` and changes nothing.
  void FailNext(DosService service, machine::dos::DosResult result);

  // How often each service was asked (failed calls included).
  size_t Count(DosService service) const { return counts_[Index(service)]; }
  size_t OpenHandles() const { return handles_.size(); }

  char CurrentDrive() const override { return kDrive; }
  std::optional<std::string> CurrentDirectory(char drive) const override;
  machine::dos::DosOpened Open(std::string_view path, machine::dos::DosAccess access) override;
  machine::dos::DosOpened Create(std::string_view path) override;
  machine::dos::DosTransferred Read(machine::dos::DosHandle handle, std::span<uint8_t> into) override;
  machine::dos::DosTransferred Write(machine::dos::DosHandle handle, std::span<const uint8_t> bytes) override;
  machine::dos::DosResult Close(machine::dos::DosHandle handle) override;

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
  };
  struct OpenFile {
    std::string path;
    machine::dos::DosAccess access = machine::dos::DosAccess::ReadOnly;
    size_t position = 0;
  };

  static constexpr size_t Index(DosService service) { return static_cast<size_t>(service); }
  // Counts the call and takes its injected failure, if one is armed.
  std::optional<machine::dos::DosResult> Enter(DosService service);
  // Where a path leads: Ok with its upper-cased key when it can name a file.
  machine::dos::DosResult Locate(std::string_view path, std::string& key) const;
  std::optional<machine::dos::DosHandle> FreeHandle() const;
  size_t StoredBytes() const;

  std::map<std::string, File> files_;
  std::set<std::string> directories_;
  std::map<machine::dos::DosHandle, OpenFile> handles_;
  std::string current_directory_;
  bool current_directory_available_ = true;
  std::optional<size_t> capacity_;
  size_t handle_limit_ = kDefaultHandleLimit;
  std::array<std::optional<machine::dos::DosResult>, kDosServiceCount> injected_{};
  std::array<size_t, kDosServiceCount> counts_{};
};

}  // namespace quorvel::sim
