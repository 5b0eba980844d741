#include "app/node/node_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "app/node/hand_off_call.h"
#include "app/node/trusted_on_disk.h"
#include "door/door_texts.h"
#include "host/lines/quoted_text.h"
#include "host/write_all.h"
#include "machine/ascii_case.h"

namespace quorvel::app::node {
namespace {

// The nodes' directory holds the log, which the sysop's group may read; a node directory
// is the runner's alone: the door and the target run as the runner's user, and the node
// holds the callers' hand-off lines.
constexpr mode_t kNodesMode = 0755;
constexpr mode_t kNodeMode = 0700;
constexpr mode_t kFileMode = 0644;
constexpr std::string_view kHandOffName = "C:\\CORREO.BAT";
constexpr int kRemovalRounds = 16;  // more spellings of one name than any directory holds

// Reads errno, so it has to be called before any cleanup that could overwrite the error.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// A copy is made under a temporary name in the node, ".copy-PID-NAME", and renamed to NAME
// once it is whole. The pid keeps two runners' copies apart, although only one runner at a
// time holds the node.
constexpr std::string_view kCopyPrefix = ".copy-";

std::string CopyName(const std::string& name) { return std::string(kCopyPrefix) + std::to_string(getpid()) + "-" + name; }

// Whether `name` is a copy's temporary name, which a runner killed while it copied left
// behind: the prefix, a pid (digits) and a board file's name.
bool IsLeftoverCopy(std::string_view name) {
  if (!name.starts_with(kCopyPrefix)) return false;
  name.remove_prefix(kCopyPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  const std::string_view pid = name.substr(0, dash);
  return pid.find_first_not_of("0123456789") == std::string_view::npos && IsBoardFile(name.substr(dash + 1));
}

// The entries of an open directory that `wanted` takes, by name, with their status (links
// followed or not).
template <typename Wanted>
std::variant<std::map<std::string, struct stat>, std::string> ListEntries(int directory, bool follow, Wanted wanted) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  if (entries == nullptr) {
    const std::string reason = Reason("cannot list");
    if (listing >= 0) close(listing);
    return reason;
  }
  std::map<std::string, struct stat> files;
  while (const dirent* entry = readdir(entries)) {
    if (!wanted(entry->d_name)) continue;
    struct stat status {};
    if (fstatat(directory, entry->d_name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
    files.emplace(entry->d_name, status);
  }
  closedir(entries);
  return files;
}

// The board files of an open directory (links followed: the sysop's board may link its
// files in; only the copies must be plain files).
std::variant<std::map<std::string, struct stat>, std::string> ListBoardFiles(int directory, bool follow) {
  return ListEntries(directory, follow, [](std::string_view name) { return IsBoardFile(name); });
}

// Removes what a runner killed while it copied into the node left there: each plain file
// (or link, never followed) with a copy's temporary name. Called with the node held, when
// no copy of a living runner can be under way. Gives the reason when one stays.
std::optional<std::string> RemoveLeftoverCopies(int node) {
  auto leftovers = ListEntries(node, false, IsLeftoverCopy);
  if (auto* reason = std::get_if<std::string>(&leftovers)) return *reason;
  for (const auto& [name, status] : std::get<0>(leftovers)) {
    if (S_ISDIR(status.st_mode)) continue;
    if (unlinkat(node, name.c_str(), 0) != 0 && errno != ENOENT) return Reason("cannot remove the node's " + name);
  }
  return std::nullopt;
}

// The permission bits of a file's copy: at most the original's (a board file only its
// owner may read stays so in the node) and at most kFileMode, with read for the runner
// itself, who owns the copy and whose door reads it.
mode_t CopyMode(const struct stat& original) { return (original.st_mode & kFileMode) | S_IRUSR; }

// Whether a copy, which is the runner's own (every copy was checked to be, see
// PrepareNodeDirectory), holds the original's version.
bool SameVersion(const struct stat& copy, const struct stat& original) {
  return S_ISREG(copy.st_mode) && copy.st_size == original.st_size &&
         copy.st_mtim.tv_sec == original.st_mtim.tv_sec && copy.st_mtim.tv_nsec == original.st_mtim.tv_nsec &&
         (copy.st_mode & 07777) == CopyMode(original);
}

// Copies `name` from `board` into `node` under a temporary name, then renames it over the
// old copy. On failure the temporary file is removed and the old copy stays.
std::optional<std::string> CopyBoardFile(int board, int node, const std::string& name, const struct stat& original) {
  host::HostDescriptor source(openat(board, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!source.Valid()) return Reason("cannot read the board's " + name);
  const std::string temporary = CopyName(name);
  unlinkat(node, temporary.c_str(), 0);
  host::HostDescriptor copy(
      openat(node, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!copy.Valid()) return Reason("cannot create the node's " + name);
  // Created for the owner alone, so that no one else can open it before its bits are set.
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t got = read(source.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    const auto size = static_cast<size_t>(got);
    ok = host::WriteAll(copy.Get(), buffer.data(), size).Complete(size);
    if (!ok) break;
  }
  const struct timespec times[2] = {original.st_atim, original.st_mtim};
  if (ok) ok = fchmod(copy.Get(), CopyMode(original)) == 0;
  if (ok) ok = futimens(copy.Get(), times) == 0;
  if (ok) ok = renameat(node, temporary.c_str(), node, name.c_str()) == 0;
  if (!ok) {
    const std::string reason = Reason("cannot copy " + name + " into the node");
    unlinkat(node, temporary.c_str(), 0);
    return reason;
  }
  return std::nullopt;
}

// Removes every entry named CORREO.BAT in any case. Gives the reason when one stays.
std::optional<std::string> RemoveHandOffFile(int node_directory) {
  // One spelling goes per round: with CORREO.BAT and correo.bat present, two rounds remove them
  // and the third finds none and succeeds.
  for (int round = 0; round < kRemovalRounds; ++round) {
    const host::HostLocation location = host::LocateOnHost(node_directory, kHandOffName);
    if (location.result != machine::dos::DosResult::Ok) return "cannot look for CORREO.BAT in the node directory";
    if (!location.existing) return std::nullopt;
    if (unlinkat(location.directory.Get(), location.existing->c_str(), 0) != 0 && errno != ENOENT) {
      return Reason("cannot remove the node's " + *location.existing);
    }
  }
  return "cannot remove every CORREO.BAT of the node directory";
}

}  // namespace

bool IsBoardFile(std::string_view name) {
  const std::string upper = machine::AsciiUpper(name);
  if (upper == door::kConfigurationFile || upper == door::kMenuFile) return true;
  // The length is checked first because substr(1) throws on an empty name.
  return upper.size() == 1 + door::kItemFileSuffix.size() && upper.substr(1) == door::kItemFileSuffix &&
         upper[0] != '.';
}

std::variant<host::HostDescriptor, NodeBusy, NodeBroken, std::string> PrepareNodeDirectory(const std::string& board,
                                                                                    const std::string& nodes,
                                                                                    const std::string& node) {
  host::HostDescriptor board_fd(open(board.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!board_fd.Valid()) return Reason("cannot open the board " + board);
  // The nodes' directory may be a link the sysop made (it is followed, as a path's upper
  // levels are); the one reached must be trusted, since whoever may write it may put a
  // node directory of their own, or the log, in its place. The node directory is then
  // made, opened and looked at through it, so what is checked is what is used.
  if (mkdir(nodes.c_str(), kNodesMode) != 0 && errno != EEXIST) {
    return Reason("cannot create the nodes' directory " + nodes);
  }
  host::HostDescriptor nodes_fd(open(nodes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!nodes_fd.Valid()) return Reason("cannot open the nodes' directory " + nodes);
  if (auto untrusted = UntrustedDescriptor(nodes_fd.Get(), TrustedOwners::RunnersUserOrRoot)) {
    return "the nodes' directory " + nodes + " " + *untrusted + ": no node in it is used";
  }
  const std::string node_directory = nodes + "/" + node;
  if (mkdirat(nodes_fd.Get(), node.c_str(), kNodeMode) != 0 && errno != EEXIST) {
    return NodeBroken{Reason("cannot create the node directory " + node_directory)};
  }
  host::HostDescriptor node_fd(openat(nodes_fd.Get(), node.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!node_fd.Valid()) return NodeBroken{Reason("cannot open the node directory " + node_directory)};
  if (auto untrusted = UntrustedDescriptor(node_fd.Get(), TrustedOwners::RunnersUser)) {
    return NodeBroken{"the node directory " + node_directory + " " + *untrusted + ": not used"};
  }
  if (flock(node_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return NodeBusy{};
    return NodeBroken{Reason("cannot hold the node directory " + node_directory)};
  }

  if (auto reason = RemoveLeftoverCopies(node_fd.Get())) {
    return NodeBroken{"the node " + node_directory + ": " + *reason};
  }
  auto board_files = ListBoardFiles(board_fd.Get(), true);
  if (auto* reason = std::get_if<std::string>(&board_files)) return "the board " + board + ": " + *reason;
  auto node_files = ListBoardFiles(node_fd.Get(), false);
  if (auto* reason = std::get_if<std::string>(&node_files)) {
    return NodeBroken{"the node " + node_directory + ": " + *reason};
  }
  const auto& originals = std::get<0>(board_files);
  const auto& copies = std::get<0>(node_files);
  // A copy another user owns, or one others may write, is no copy the runner made: someone
  // else had a way into the node. The node is not used, rather than the copy replaced, so
  // the sysop hears of it.
  for (const auto& [name, copy] : copies) {
    if (auto untrusted = Untrusted(copy, TrustedOwners::RunnersUser)) {
      return NodeBroken{"the node's " + host::lines::Quoted(name) + " in " + node_directory + " " + *untrusted +
                        ": the node is not used"};
    }
  }

  for (const auto& [name, original] : originals) {
    if (!S_ISREG(original.st_mode)) continue;
    const auto copy = copies.find(name);
    if (copy != copies.end() && SameVersion(copy->second, original)) continue;
    if (auto reason = CopyBoardFile(board_fd.Get(), node_fd.Get(), name, original)) return NodeBroken{*reason};
  }
  for (const auto& [name, copy] : copies) {
    const auto original = originals.find(name);
    if (original != originals.end() && S_ISREG(original->second.st_mode)) continue;
    if (unlinkat(node_fd.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return NodeBroken{Reason("cannot remove the node's " + name)};
    }
  }
  if (auto reason = RemoveHandOffFile(node_fd.Get())) return NodeBroken{*reason};
  return node_fd;
}

std::optional<std::string> ReadHandOffFile(int node_directory) {
  const host::HostLocation location = host::LocateOnHost(node_directory, kHandOffName);
  if (location.result != machine::dos::DosResult::Ok || !location.existing) return std::nullopt;
  // O_NONBLOCK keeps a pipe of that name from blocking the open, and the type is checked on the
  // opened file itself, not on its name.
  host::HostDescriptor file(
      openat(location.directory.Get(), location.existing->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.Valid() || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // One byte over the limit, 65537 in all, so that ReadHandOffLine sees an overlong line as too
  // long and refuses it instead of getting it cut to fit.
  std::string content(kHandOffLineLimit + 1, '\0');
  size_t have = 0;
  while (have < content.size()) {
    const ssize_t got = read(file.Get(), content.data() + have, content.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  content.resize(have);
  // An empty file gives an empty string, not nullopt: the caller then reports a refused line
  // rather than a missing one.
  return content;
}

}  // namespace quorvel::app::node
