// The one rule for "these two are one file": a terminal or serial device is one device
// whichever of its nodes or descriptors reaches it (the same device number), anything
// else the same file system object (the same device and inode). Used wherever the
// programs must know that a descriptor is the caller's line, or that two descriptors are
// one terminal, to be set up and given back once.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quorvel::host {

// An open file or device as the kernel names it.
struct FileIdentity {
  bool device = false;  // a character device: `number` is its device number
  dev_t number = 0;     // the device's number, or the file system's
  ino_t inode = 0;      // 0 for a device
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when `fd` is not open.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);
// Nothing when `path` cannot be reached (followed through links, as opening it would be).
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// True when both descriptors are open and one file by the rule above.
bool SameFile(int a, int b);
// True when both descriptors are one terminal (or serial device).
bool SameTerminal(int a, int b);

}  // namespace quorvel::host
