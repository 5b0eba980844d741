#include "app/node/hand_off_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_path.h"
#include "host/lines/quoted_text.h"

namespace quorvel::app::node {
namespace {

// A regular file (a link followed to one) that the runner may execute.
bool Executable(int directory, const std::string& name) {
  struct stat status {};
  return fstatat(directory, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode) &&
         faccessat(directory, name.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::variant<std::string, TargetNotFound> FindHandOffTarget(const std::string& directory, const std::string& target) {
  host::HostDescriptor listing(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.Valid()) return TargetNotFound{"cannot open the hand-off directory " + directory};
  const host::EntryMatch found = host::MatchEntryIgnoringCase(listing.Get(), target, Executable);
  if (found.result == machine::dos::DosResult::Ok && found.name) return directory + "/" + *found.name;
  // Only to say why: an entry of that name that cannot be run.
  const host::EntryMatch other = host::MatchEntryIgnoringCase(listing.Get(), target, {});
  if (other.result == machine::dos::DosResult::Ok && other.name) {
    return TargetNotFound{"the hand-off target " + host::lines::Quoted(directory + "/" + *other.name) +
                              " is not an executable file",
                          true};
  }
  return TargetNotFound{"no hand-off target " + host::lines::Quoted(target) + " in " + directory};
}

}  // namespace quorvel::app::node
