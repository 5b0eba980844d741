/*
 * Reduces descriptors and paths to identities by stat, so that sameness is plain equality.
 */
#include "host/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::host {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  // The inode is left at 0, so two nodes with one device number compare equal.
  if (S_ISCHR(status.st_mode)) return FileIdentity{true, status.st_rdev, 0};
  return FileIdentity{false, status.st_dev, status.st_ino};
}

}  // namespace

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

bool SameFile(int a, int b) {
  const std::optional<FileIdentity> first = IdentityOfDescriptor(a);
  // Two empty optionals compare equal, so `first` must be tested or two closed descriptors would
  // match.
  return first && first == IdentityOfDescriptor(b);
}

bool SameTerminal(int a, int b) {
  const std::optional<FileIdentity> first = IdentityOfDescriptor(a);
  // /dev/null is a character device too, hence isatty; `b` needs none, having the same identity.
  return first && first->device && isatty(a) != 0 && first == IdentityOfDescriptor(b);
}

}  // namespace quorvel::host
