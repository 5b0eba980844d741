// A file of drive C: written anew, whole or not at all: what the drive does where a file
// open for writing is emptied to be written again (created over, or cut at its start, as
// the runtime's first flush of a file opened for writing does).
//
// Where the file's directory lets us create a file, the new bytes go into a new file beside
// the old one, under a temporary name that no DOS name can reach (the old name between a
// "." and a "." with a random suffix: two dots at least, where a DOS level holds one at
// most), and finishing renames it over the old name.
// Until then the old file stays as it was; afterwards the name holds a file of our own,
// whoever owned the old one and whatever other names (hard links) it had, so no one else
// can rewrite it before the board runs it. Where the directory refuses new files (a board
// that gives the door a writable file of its own in a directory the door cannot write),
// the old file is emptied and written in place, as the only way left.
//
// A rewrite one of whose writes failed, or was done only in part, is spoiled and is not
// kept: finishing removes both the new file and the old one (which was to be emptied), or,
// written in place, cuts the file back to empty. So no partial file is left under the name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/host_path.h"
#include "machine/dos/dos_drive.h"

namespace quorvel::host {

// A new file of the drive has no attributes: readable and writable, as the umask allows.
inline constexpr mode_t kNewFileMode = 0666;

// Makes the new regular file `name` in `directory`, open for writing, here and now and
// never through a link planted meanwhile (O_EXCL). Its descriptor, or -1 with errno set
// (EEXIST when the name is taken).
int CreateNewFile(int directory, const std::string& name, mode_t mode);

class FileRewrite {
 public:
  // Begins rewriting the regular file open for writing as `old_file` (handed over), which
  // `location` finds (its directory, handed over too, and its entry there). The new file
  // gets at most the old one's permission bits and at most a new file's (0666 less the
  // umask). A rewrite that cannot begin (the location not found, no room for the new
  // file, a refused cut in place) is spoiled from its start with that failure; the old file
  // is then still as it was.
  FileRewrite(HostLocation location, HostDescriptor old_file);
  // A rewrite never finished (its drive dropped with the handle open) removes the new file
  // and leaves the old one as it is.
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  // Where the new bytes go; -1 when the rewrite could not begin.
  int Descriptor() const { return file_.Get(); }
  // The failure that spoiled the rewrite: every later write on it fails the same way.
  std::optional<machine::dos::DosResult> Failure() const { return failure_; }
  // A write failed with `result`, or was done only in part (DiskFull). The first one counts.
  void Spoil(machine::dos::DosResult result);

  // Puts the new file in place: renamed over the old name, or closed where it was written
  // in place. A spoiled rewrite leaves no file under the name where the new one would have
  // been renamed, and an empty one where it was written in place. Ok, or DeviceFailure when
  // the new file could not be closed whole or renamed (then it is removed, and the old name
  // with it as far as the directory allows). Call once.
  machine::dos::DosResult Finish();

 private:
  // Makes the new file beside the old one; false (errno set) when the directory refuses.
  bool CreateBeside(mode_t mode);
  // Removes the new file, when there is one, and the old name.
  void RemoveBoth();

  HostDescriptor directory_;
  std::string name_;
  // The new file's name while it is written beside the old one; empty when written in
  // place, and when no new file could be made.
  std::string temporary_;
  bool in_place_ = false;
  HostDescriptor file_;
  std::optional<machine::dos::DosResult> failure_;
  bool finished_ = false;
};

}  // namespace quorvel::host
