/*
 * Turns a hand-off target's name into the path of a file to start, or into a reason for the log.
 * Each public function opens the directory once and works through that descriptor, so the trust
 * check and the name lookups see the same directory even if its path is re-pointed meanwhile.
 * Trust in the directory is settled before a name is looked up in it, and the chosen file's owner
 * and mode are checked last.
 */
#include "app/node/hand_off_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/node/trusted_on_disk.h"
#include "host/host_path.h"
#include "host/lines/quoted_text.h"

namespace quorvel::app::node {
namespace {

// A regular file (a link followed to one) that the runner may execute.
bool Executable(int directory, const std::string& name) {
  struct stat status {};
  // The regular-file test is needed because X_OK also succeeds on a directory that may be
  // searched. AT_EACCESS asks for the effective user, as execve does, not the real one.
  return fstatat(directory, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode) &&
         faccessat(directory, name.c_str(), X_OK, AT_EACCESS) == 0;
}

host::HostDescriptor OpenDirectory(const std::string& directory) {
  return host::HostDescriptor(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The refusal of the open hand-off directory `listing`, when it is not trusted.
std::optional<std::string> Refused(int listing, const std::string& directory) {
  if (auto untrusted = UntrustedDescriptor(listing, TrustedOwners::RunnersUserOrRoot)) {
    return "the hand-off directory " + directory + " " + *untrusted + ": no target in it is run";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RefusedHandOffDirectory(const std::string& directory) {
  const host::HostDescriptor listing = OpenDirectory(directory);
  // No value therefore means either trusted or not opened.
  return listing.Valid() ? Refused(listing.Get(), directory) : std::nullopt;
}

std::variant<std::string, TargetNotFound> FindHandOffTarget(const std::string& directory, const std::string& target) {
  const host::HostDescriptor listing = OpenDirectory(directory);
  if (!listing.Valid()) return TargetNotFound{"cannot open the hand-off directory " + directory};
  if (auto refused = Refused(listing.Get(), directory)) return TargetNotFound{*refused, TargetNotFound::Kind::Refused};
  const host::EntryMatch found = host::MatchEntryIgnoringCase(listing.Get(), target, Executable);
  if (found.result == machine::dos::DosResult::Ok && found.name) {
    const std::string path = directory + "/" + *found.name;
    struct stat status {};
    // Flags 0 follow a link, so the owner and mode checked below are those of the file it leads
    // to.
    if (fstatat(listing.Get(), found.name->c_str(), &status, 0) != 0) {
      return TargetNotFound{"the hand-off target " + host::lines::Quoted(path) + " has gone"};
    }
    if (auto untrusted = Untrusted(status, TrustedOwners::RunnersUserOrRoot)) {
      return TargetNotFound{"the hand-off target " + host::lines::Quoted(path) + " " + *untrusted + ": not run",
                            TargetNotFound::Kind::Refused};
    }
    return path;
  }
  // Only to say why: an entry of that name that cannot be run.
  const host::EntryMatch other = host::MatchEntryIgnoringCase(listing.Get(), target, {});
  // With only "menu", mode 0644, in the directory, "MENU" fails the first lookup and is found
  // here, giving NotExecutable.
  if (other.result == machine::dos::DosResult::Ok && other.name) {
    return TargetNotFound{"the hand-off target " + host::lines::Quoted(directory + "/" + *other.name) +
                              " is not an executable file",
                          TargetNotFound::Kind::NotExecutable};
  }
  // A lookup that itself fails also ends here, as Missing.
  return TargetNotFound{"no hand-off target " + host::lines::Quoted(target) + " in " + directory};
}

}  // namespace quorvel::app::node
