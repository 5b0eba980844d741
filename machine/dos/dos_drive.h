// The DOS file services as the runtime reaches them: open, create, read, write and close
// by handle, with the current drive and directory. Paths are full DOS paths such as
// "C:\QUORVEL.CFG" or "C:\SUB\A.TXT": a drive letter, ":\", and levels separated by "\".
// A path that ends in "\" names the directory itself, never a file.
//
// Every service answers with a DOS-style result and never throws, so the runtime alone
// decides which numbered run-time error a refusal becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::machine::dos {

// The outcome of a drive service, named after the DOS condition it stands for.
enum class DosResult : uint8_t {
  Ok,
  FileNotFound,          // the last level of the path does not exist
  PathNotFound,          // a directory level is missing or is not a directory
  TooManyOpenFiles,      // no handle left
  AccessDenied,          // refused: read-only file, a directory or other non-file in
                         // place of a file, missing permission
  InvalidHandle,         // the handle is not open
  InvalidDrive,          // the path's drive does not exist
  SharingViolation,      // the file is in use in a way that excludes this access
  LockViolation,         // a region of the file is locked
  NoFreeDirectoryEntry,  // creation: no room for another entry in the directory
  WriteProtected,        // the medium refuses writing
  DiskFull,              // a write refused for lack of space; a write that was only
                         // partly done is reported as Ok with the count it reached
  DeviceFailure,         // the device reported a fault while reading or writing
};

using DosHandle = uint16_t;

enum class DosAccess : uint8_t { ReadOnly, WriteOnly };

struct DosOpened {
  DosResult result = DosResult::Ok;
  DosHandle handle = 0;  // meaningful only when result is Ok
};

struct DosTransferred {
  DosResult result = DosResult::Ok;
  uint32_t count = 0;  // bytes moved; 0 when result is not Ok
};

class DosDrive {
 public:
  virtual ~DosDrive() = default;

  // The drive letter (upper case) that names without a drive refer to.
  virtual char CurrentDrive() const = 0;

  // The current directory of `drive` (an upper-case letter) without the drive and the
  // leading "\": "" for the root, "SUB\INNER" below it. Nothing when the drive cannot
  // be used.
  virtual std::optional<std::string> CurrentDirectory(char drive) const = 0;

  // Opens an existing file in compatibility sharing mode, positioned at its start.
  // On failure no handle is taken and nothing on the drive changes.
  virtual DosOpened Open(std::string_view path, DosAccess access) = 0;

  // Creates the file with no attributes, or empties an existing one, and opens it for
  // writing. A new file's name is the path's last level. On failure no handle is taken.
  virtual DosOpened Create(std::string_view path) = 0;

  // Reads up to into.size() bytes from the handle's position on; a count of 0 with Ok
  // means the end of the file. On failure the position is unchanged.
  virtual DosTransferred Read(DosHandle handle, std::span<uint8_t> into) = 0;

  // Writes the bytes at the handle's position. Writing zero bytes cuts the file to the
  // current position. A count below bytes.size() with Ok means the disk filled up
  // part way; what was written stays written.
  virtual DosTransferred Write(DosHandle handle, std::span<const uint8_t> bytes) = 0;

  // Gives the handle back. The handle is free afterwards even when the result reports
  // a device failure (whatever was written may then be lost).
  virtual DosResult Close(DosHandle handle) = 0;
};

}  // namespace quorvel::machine::dos
