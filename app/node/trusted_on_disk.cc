/*
 * Looks at a file's owner first and its write bits second, and words the first objection as the
 * end of a one-line reason; no value means there is none. UntrustedDescriptor applies the same
 * checks to what fstat reports.
 */
#include "app/node/trusted_on_disk.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel::app::node {
namespace {

// The mask drops the file type bits: 0100644 gives "0644".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool OwnerTrusted(uid_t owner, TrustedOwners owners) {
  return owner == geteuid() || (owners == TrustedOwners::RunnersUserOrRoot && owner == 0);
}

}  // namespace

std::optional<std::string> Untrusted(const struct stat& status, TrustedOwners owners) {
  const std::string owner = std::to_string(status.st_uid);
  if (!OwnerTrusted(status.st_uid, owners)) {
    const std::string runner = "the runner's uid " + std::to_string(geteuid());
    // Root is named as the other permitted owner unless the runner is root itself, since its uid 0
    // is already in the text.
    return "belongs to uid " + owner + ", not to " + runner +
           (owners == TrustedOwners::RunnersUserOrRoot && geteuid() != 0 ? " or root" : "") + " (mode " +
           Mode(status.st_mode) + ")";
  }
  if (S_ISLNK(status.st_mode)) return std::nullopt;
  const bool group = (status.st_mode & S_IWGRP) != 0;
  const bool others = (status.st_mode & S_IWOTH) != 0;
  if (!group && !others) return std::nullopt;
  // Mode 0775 gives "its group", 0777 "its group and others".
  const char* who = group && others ? "its group and others" : group ? "its group" : "others";
  return std::string("is writable by ") + who + " (uid " + owner + ", mode " + Mode(status.st_mode) + ")";
}

std::optional<std::string> UntrustedDescriptor(int fd, TrustedOwners owners) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
  return Untrusted(status, owners);
}

}  // namespace quorvel::app::node
