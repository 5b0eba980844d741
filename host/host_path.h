// Finding the host entry a DOS path names, below a root directory and never outside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "machine/dos/dos_drive.h"

namespace quorvel::host {

// An owned host descriptor, closed when dropped.
class HostDescriptor {
 public:
  HostDescriptor() = default;
  explicit HostDescriptor(int descriptor) : descriptor_(descriptor) {}
  HostDescriptor(HostDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  HostDescriptor& operator=(HostDescriptor&& other) noexcept;
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;
  ~HostDescriptor();

  int Get() const { return descriptor_; }
  bool Valid() const { return descriptor_ >= 0; }
  // Hands the descriptor over; this object holds none afterwards.
  int Release();

 private:
  int descriptor_ = -1;
};

// Where a DOS path leads on the host.
struct HostLocation {
  machine::dos::DosResult result = machine::dos::DosResult::Ok;
  HostDescriptor directory;             // the directory that holds the path's last level
  std::optional<std::string> existing;  // the host name of the entry matching that level
  std::string new_name;                 // the name a file created for that level gets
};

// Walks the directory levels of `dos_path` ("C:\SUB\A.TXT") from the descriptor `root`,
// one openat(2) at a time with O_NOFOLLOW, matching each level case-insensitively (a to
// z) against the entries; an entry spelled exactly as the level wins. Result Ok: the
// last level's directory, and its existing entry when there is one. Otherwise
// InvalidDrive for a drive other than C:, PathNotFound for a missing, non-directory or
// linked directory level (and for "." or ".." levels, which are never walked),
// AccessDenied for a path naming a directory itself (ending in "\") or a directory level
// that may not be searched, TooManyOpenFiles when no descriptor is left. A directory that
// may be searched but not listed matches exact names only. `root` is not changed.
HostLocation LocateOnHost(int root, std::string_view dos_path);

// Which entries of a directory a match may take: given the directory and an entry's name.
// An empty rule takes every entry.
using EntryRule = std::function<bool(int directory, const std::string& name)>;

// A directory entry found by its name, ignoring the case of a to z.
struct EntryMatch {
  machine::dos::DosResult result = machine::dos::DosResult::Ok;
  std::optional<std::string> name;  // nothing: no entry of that name was taken
};

// The entry of `directory` that `name` names among those `taken` admits: the one spelled
// exactly so, otherwise the byte-wise smallest of those equal to it ignoring the case of a
// to z (so the choice is the same in every run). An entry `taken` refuses never hides
// another of the same name. A directory that may be searched but not listed offers its
// exactly spelled entry only. `name` must be one host name (no '/', no NUL). Result other
// than Ok when the directory cannot be listed; `directory` is not changed.
EntryMatch MatchEntryIgnoringCase(int directory, const std::string& name, const EntryRule& taken);

// The DOS condition a host errno stands for.
machine::dos::DosResult DosResultOfErrno(int error);

}  // namespace quorvel::host
