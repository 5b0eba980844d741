// Whom the runner trusts with what it reads on disk and acts on. The board's user is often
// root, and other local users may reach the directories it works in: a node directory, a
// copy in it, the hand-off directory and its targets are used only when no one but the
// runner's user (or root, for what the sysop provides) can change them, as sshd's
// StrictModes treats a home: owned by that user, writable by neither its group nor others.
// Access control lists are not looked at: a board that grants writing through one has
// chosen to.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::app::node {

// Who may own what the runner trusts.
enum class TrustedOwners : uint8_t {
  RunnersUser,        // what the runner makes and keeps itself: a node directory, its copies
  RunnersUserOrRoot,  // what the sysop provides: the nodes' directory, the hand-off directory, a target
};

// Why a file or directory of status `status` is not to be trusted, as the end of a one-line
// reason that begins with what it is and its path: "belongs to uid 4242, not to the runner's
// uid 0 (mode 0755)", "is writable by others (uid 0, mode 0777)"; nothing when it may be
// trusted. A symbolic link's own mode means nothing (a link is never written, only
// replaced, which its directory decides): only its owner is looked at.
std::optional<std::string> Untrusted(const struct stat& status, TrustedOwners owners);

// The same for an open descriptor (looked at with fstat(2)); a descriptor that cannot be
// looked at is not trusted.
std::optional<std::string> UntrustedDescriptor(int fd, TrustedOwners owners);

}  // namespace quorvel::app::node
