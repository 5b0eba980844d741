// Drive C: on the host: the directory the door was started in is the drive's root, and
// no DOS path can lead outside it. Each level of a DOS path is matched against the host
// directory's entries ignoring the case of a to z (an entry spelled exactly as asked wins
// over the others), so "C:\CORREO.BAT" opens an existing correo.bat; a new file gets the
// upper-cased name.
//
// Paths are walked one level at a time from a descriptor of the root with openat(2) and
// O_NOFOLLOW: symbolic links are never followed, at any level, so no link can lead out of
// the root. A link in place of a directory is a missing directory; a link, a directory
// or any other non-regular file in place of a file is refused as access denied. Levels
// "." and ".." are never walked.
//
// A file emptied to be written again (cut at its start before anything was written
// through the handle, as the runtime's first flush of a file opened for writing does, or
// created over, from its first write or its close on) is written anew whole or not at
// all, as file_rewrite.h says: into a new file renamed over the old one at the close where
// the directory lets us create files, in place where it does not; a rewrite whose writing
// failed leaves no file under the name (an empty one where written in place). Every later
// write on such a handle fails as the first failed one did. Refusals of the opening itself
// stay as they are (a read-only file is refused, and left as it was), and an open handle
// holds one host descriptor until its rewrite begins.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/file_rewrite.h"
#include "host/host_path.h"
#include "machine/dos/dos_drive.h"

namespace quorvel::host {

class HostDrive final : public machine::dos::DosDrive {
 public:
  // Drive C: rooted at `directory` (the start directory is "."). Search permission on it
  // is enough: files are reached by their exact names, and names of another case only
  // where the directory can be listed. Nothing when it is not a directory that may be
  // searched; errno then tells why.
  static std::unique_ptr<HostDrive> RootedAt(const std::string& directory);
  // The same for a directory open already (by any flags), which stays the caller's.
  static std::unique_ptr<HostDrive> RootedAt(int directory);
  // A drive that reaches nothing (every path is not found): stands in for drive C: when
  // the start directory cannot be reached, so that the run can still end through its
  // start-up failure.
  static std::unique_ptr<HostDrive> Unreachable();
  ~HostDrive() override;
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  char CurrentDrive() const override;
  std::optional<std::string> CurrentDirectory(char drive) const override;
  machine::dos::DosOpened Open(std::string_view path, machine::dos::DosAccess access) override;
  machine::dos::DosOpened Create(std::string_view path) override;
  machine::dos::DosTransferred Read(machine::dos::DosHandle handle, std::span<uint8_t> into) override;
  machine::dos::DosTransferred Write(machine::dos::DosHandle handle, std::span<const uint8_t> bytes) override;
  machine::dos::DosResult Close(machine::dos::DosHandle handle) override;

 private:
  // One open handle.
  struct OpenFile {
    HostDescriptor file;
    // Opened for writing: the DOS path, to find the file's directory again when it is
    // written anew (only then is a descriptor of the directory held).
    std::string path;
    // Created over an existing file: emptied (its rewrite begun) at the first write or at
    // the close.
    bool emptied = false;
    std::unique_ptr<FileRewrite> rewrite;  // set once the file is being written anew
    // Where the handle's bytes go.
    int Descriptor() const { return rewrite ? rewrite->Descriptor() : file.Get(); }
  };

  explicit HostDrive(int root_descriptor) : root_(root_descriptor) {}

  // Gives the open file a DOS handle; on failure the file is closed.
  machine::dos::DosOpened Adopt(OpenFile file);
  // The open file behind a handle, or nothing.
  OpenFile* Find(machine::dos::DosHandle handle);
  // Begins writing the handle's file anew; the failure that spoiled it from the start.
  std::optional<machine::dos::DosResult> BeginRewrite(OpenFile& open);

  int root_;
  std::map<machine::dos::DosHandle, OpenFile> handles_;
};

}  // namespace quorvel::host
