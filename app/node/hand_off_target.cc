#include "app/node/hand_off_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_path.h"

namespace quorvel::app::node {

std::variant<std::string, TargetNotFound> FindHandOffTarget(const std::string& directory, const std::string& target) {
  host::HostDescriptor listing(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.Valid()) return TargetNotFound{"cannot open the hand-off directory " + directory};
  const host::HostLocation location = host::LocateOnHost(listing.Get(), "C:\\" + target);
  if (location.result != machine::dos::DosResult::Ok || !location.existing) {
    return TargetNotFound{"no hand-off target \"" + target + "\" in " + directory};
  }
  const std::string& name = *location.existing;
  struct stat status {};
  if (fstatat(listing.Get(), name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode) ||
      faccessat(listing.Get(), name.c_str(), X_OK, AT_EACCESS) != 0) {
    return TargetNotFound{"the hand-off target " + directory + "/" + name + " is not an executable file"};
  }
  return directory + "/" + name;
}

}  // namespace quorvel::app::node
