// Any name resolves to a full path under C:\ in its canonical form, or fails with one of
// the file-name errors; no path ever climbs out of the root. Then the name is opened as the
// door opens its files, through a file channel on drive C: rooted at a real temporary board
// directory, beside a directory outside it, with links out of the board and within it,
// names of several cases, a directory deeper than the fuzzer would make, a FIFO and a
// read-only file. An open that succeeds holds exactly one new host descriptor, of a regular
// file inside the board, reached without a link: its path below the board is the resolved
// path ignoring case, each level the entry the matching rule picks among those of its
// name. An open that fails fails with an opening error and leaves nothing open. What is
// written reaches that file and nothing outside the board changes.
//
// With bit 2 the name goes to the host drive as a path, unresolved, as nothing in the door
// gives it: the drive's own refusal of "." and ".." levels, of another drive, and of a
// level holding "/" or NUL is what keeps such a path inside the board, under the same
// checks (the drive's Open, or Create for writing).
//
// Input layout: a flags byte (bit 0: the memory drive's current directory is SUB\INNER,
// so relative names start below the root; bit 1: open for writing, else for reading; bit 2:
// the name is the drive's path), then the name.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/host_tree.h"
#include "host/host_drive.h"
#include "machine/ascii_case.h"
#include "machine/dos/dos_drive.h"
#include "runtime/file_channels.h"
#include "runtime/file_name.h"
#include "sim/memory_drive.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using fuzz::HostEntry;
using Kind = HostEntry::Kind;

constexpr uint8_t kBelowRootFlag = 1 << 0;
constexpr uint8_t kWritingFlag = 1 << 1;
constexpr uint8_t kDriveItselfFlag = 1 << 2;
constexpr int kChannel = 1;
constexpr std::string_view kRoot = "C:\\";
constexpr std::string_view kNeverInAPath = "\"+,:;<=>[]|*?/";
const rt::Text kWrittenLine = "WRITTEN BY THE FUZZER";

// What lies outside the board: the links out of it lead here.
constexpr std::array kOutside{
    HostEntry{Kind::File, "SECRET.TXT", "outside the board\r\n"},
    HostEntry{Kind::Directory, "INNER", {}, 0755},
    HostEntry{Kind::File, "INNER/FILE.TXT", "outside too\r\n"},
};

// The board, drive C:'s root. Names the door uses, case variants (an exactly spelled entry
// wins, otherwise the byte-wise smallest), links of every kind, and entries that are no
// regular file.
constexpr std::array kBoard{
    HostEntry{Kind::File, "QUORVEL.CFG", "Sample board\r\n38400\r\nN\r\nnot used\r\nCALL GOODBYE\r\n"},
    HostEntry{Kind::File, "BBS.MNU", "1 Mail\r\n2 Sister board\r\n"},
    HostEntry{Kind::File, "correo.bat", "CALL GOODBYE\r\n"},
    HostEntry{Kind::File, "1.TXT", "CALL MAILNET\r\n"},
    HostEntry{Kind::File, "Mixed.Txt", "Mixed\r\n"},
    HostEntry{Kind::File, "mixed.txt", "mixed\r\n"},
    HostEntry{Kind::File, "EXACT.TXT", "EXACT\r\n"},
    HostEntry{Kind::File, "exact.txt", "exact\r\n"},
    HostEntry{Kind::File, "caf\xe9.txt", "a byte above 127\r\n"},
    HostEntry{Kind::File, "RO.TXT", "read only\r\n", 0444},
    HostEntry{Kind::File, "NOEXT", "no extension\r\n"},
    HostEntry{Kind::Directory, "SUB", {}, 0755},
    HostEntry{Kind::Directory, "SUB/INNER", {}, 0755},
    HostEntry{Kind::File, "SUB/INNER/FILE.TXT", "inner\r\n"},
    HostEntry{Kind::Directory, "Sub", {}, 0755},
    HostEntry{Kind::File, "Sub/OTHER.TXT", "the other case\r\n"},
    HostEntry{Kind::Directory, "lower", {}, 0755},
    HostEntry{Kind::File, "lower/A.TXT", "in lower\r\n"},
    HostEntry{Kind::Directory, "DIR.TXT", {}, 0755},
    HostEntry{Kind::Directory, "A", {}, 0755},
    HostEntry{Kind::Directory, "A/B", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C/D", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C/D/E", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C/D/E/F", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C/D/E/F/G", {}, 0755},
    HostEntry{Kind::Directory, "A/B/C/D/E/F/G/H", {}, 0755},
    HostEntry{Kind::File, "A/B/C/D/E/F/G/H/DEEP.TXT", "deep\r\n"},
    HostEntry{Kind::Link, "OUT", "../outside"},
    HostEntry{Kind::Link, "SECRET.TXT", "../outside/SECRET.TXT"},
    HostEntry{Kind::Link, "ABSOLUTE.TXT", "/etc/passwd"},
    HostEntry{Kind::Link, "DANGLING.TXT", "../outside/MADE.TXT"},
    HostEntry{Kind::Link, "LINKSUB", "SUB"},
    HostEntry{Kind::Link, "ALIAS.TXT", "QUORVEL.CFG"},
    HostEntry{Kind::Link, "SUB/UP", ".."},
    HostEntry{Kind::Link, "LOOP", "LOOP"},
    HostEntry{Kind::Fifo, "FIFO", {}},
    HostEntry{Kind::Fifo, "FIFO.TXT", {}},
};

// Every name below a tree, directories and links included.
std::set<std::string> Names(const std::filesystem::path& top) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    names.insert(entry.path().lexically_relative(top).string());
  }
  return names;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Board {
  test_support::TempDirectory top;  // holds board/ and outside/; removed at exit
  std::filesystem::path root;       // the board, as the kernel names it
  std::filesystem::path outside;
  std::set<std::string> board_names;
  std::set<std::string> outside_names;
  std::unique_ptr<host::HostDrive> drive;

  Board() {
    std::filesystem::create_directory(top / "board");
    std::filesystem::create_directory(top / "outside");
    root = std::filesystem::canonical(top / "board");
    outside = std::filesystem::canonical(top / "outside");
    fuzz::LayOut(outside, kOutside);
    fuzz::LayOut(root, kBoard);
    board_names = Names(root);
    outside_names = Names(outside);
    drive = host::HostDrive::RootedAt(root.string());
    Check(drive != nullptr);
  }

  // After a writing open: nothing outside the board changed, and the board is made as it
  // was laid out again. `written` is the board's file that was opened for writing, if
  // any: a file of the layout gets its bytes back, a new one goes. Anything else that
  // differs makes the board be laid out anew.
  void Restore(const std::optional<std::string>& written) {
    Check(Names(outside) == outside_names);
    for (const HostEntry& entry : kOutside) {
      if (entry.kind == Kind::File) Check(FileBytes(outside / entry.path) == entry.text);
    }
    if (written) {
      const std::string below = std::filesystem::path(*written).lexically_relative(root).string();
      const auto laid_out = std::find_if(kBoard.begin(), kBoard.end(), [&](const HostEntry& entry) {
        return entry.kind == Kind::File && entry.path == below;
      });
      if (laid_out != kBoard.end()) {
        std::ofstream(*written, std::ios::binary | std::ios::trunc) << laid_out->text;
      } else {
        Check(unlink(written->c_str()) == 0);
      }
    }
    if (Names(root) != board_names) {
      fuzz::EmptyDirectory(root);
      fuzz::LayOut(root, kBoard);
    }
  }
};

Board& TheBoard() {
  static Board board;
  return board;
}

// A resolved path: "C:\", then non-empty levels separated by single "\", none of them
// "." or "..", none with a second ".", no forbidden or lower-case byte; a trailing "\"
// only after a level (naming a directory).
void CheckCanonical(const std::string& path) {
  Check(path.size() <= rt::kMaxDosPathLength);
  Check(path.compare(0, kRoot.size(), kRoot) == 0);
  const std::string_view rest = std::string_view(path).substr(kRoot.size());
  size_t start = 0;
  while (start < rest.size()) {
    const size_t end = std::min(rest.find('\\', start), rest.size());
    const std::string_view level = rest.substr(start, end - start);
    Check(!level.empty() && level != "." && level != "..");
    Check(std::count(level.begin(), level.end(), '.') <= 1);
    for (const char c : level) {
      Check(static_cast<uint8_t>(c) >= 32 && kNeverInAPath.find(c) == std::string_view::npos);
      Check(!(c >= 'a' && c <= 'z'));
    }
    start = end + 1;
  }
}

bool IsNameError(int16_t number) {
  return number == static_cast<int16_t>(rt::Err::BadFileNameOrNumber) ||
         number == static_cast<int16_t>(rt::Err::BadFileName) ||
         number == static_cast<int16_t>(rt::Err::DeviceUnavailable);
}

bool IsOpeningError(int16_t number) {
  using rt::Err;
  for (const Err error : {Err::FileNotFound, Err::DeviceIoError, Err::TooManyFiles, Err::PermissionDenied,
                          Err::PathFileAccessError, Err::PathNotFound}) {
    if (number == static_cast<int16_t>(error)) return true;
  }
  return IsNameError(number);
}

// Resolution on a drive held in memory: the canonical form, and a fixed point.
void ResolveInMemory(const std::string& name, bool below_root) {
  sim::MemoryDrive drive;
  if (below_root) drive.SetCurrentDirectory("SUB\\INNER");
  try {
    const std::string path = rt::ResolveFileName(name, drive, rt::Site{});
    CheckCanonical(path);
    Check(rt::ResolveFileName(path, drive, rt::Site{}) == path);
  } catch (const rt::RuntimeError& error) {
    Check(IsNameError(error.number));
  }
}

// The one descriptor in `after` that is not in `before`.
int NewDescriptor(const std::set<int>& before, const std::set<int>& after) {
  Check(after.size() == before.size() + 1);
  for (const int descriptor : after) {
    if (before.count(descriptor) == 0) return descriptor;
  }
  std::abort();
}

// Each level of `below` (host names under the board, separated by "/") is the entry its
// directory offers for the DOS path's level, as `dos_levels` spells it, by the matching
// rule: the one spelled exactly so, otherwise the byte-wise smallest of those equal to it
// ignoring case.
void CheckMatchingRule(const Board& board, const std::string& below, std::string_view dos_levels) {
  std::filesystem::path directory = board.root;
  for (const auto& level : std::filesystem::path(below)) {
    const size_t end = std::min(dos_levels.find('\\'), dos_levels.size());
    const std::string spelled(dos_levels.substr(0, end));
    dos_levels.remove_prefix(std::min(end + 1, dos_levels.size()));
    std::set<std::string> equal;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (machine::SameIgnoringCase(name, spelled)) equal.insert(name);
    }
    Check(!equal.empty() && level.string() == (equal.count(spelled) != 0 ? spelled : *equal.begin()));
    directory /= level;
  }
}

// The host file the descriptor holds: a regular file inside the board whose path below it,
// with "\" for "/", is the DOS path's below C:\ ignoring case, each level chosen by the
// matching rule. Gives its host path.
std::string CheckInsideTheBoard(const Board& board, int descriptor, const std::string& dos_path) {
  struct stat status {};
  Check(fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode));
  const std::string path = fuzz::DescriptorPath(descriptor);
  const std::string prefix = board.root.string() + "/";
  Check(path.compare(0, prefix.size(), prefix) == 0);
  const std::string below = path.substr(prefix.size());
  std::string dos_below = below;
  std::replace(dos_below.begin(), dos_below.end(), '/', '\\');
  const std::string_view dos_levels = std::string_view(dos_path).substr(kRoot.size());
  Check(machine::SameIgnoringCase(dos_below, dos_levels));
  CheckMatchingRule(board, below, dos_levels);
  return path;
}

// The drive's refusals of an open or a creation.
bool IsDriveRefusal(machine::dos::DosResult result) {
  using machine::dos::DosResult;
  for (const DosResult refusal : {DosResult::FileNotFound, DosResult::PathNotFound, DosResult::AccessDenied,
                                  DosResult::InvalidDrive, DosResult::TooManyOpenFiles}) {
    if (result == refusal) return true;
  }
  return false;
}

// Gives `path` to the board's drive itself: Open for reading, or Create.
void OpenOnTheDrive(const std::string& path, bool writing) {
  Board& board = TheBoard();
  const std::set<int> before = fuzz::OpenDescriptors();
  const machine::dos::DosOpened opened =
      writing ? board.drive->Create(path) : board.drive->Open(path, machine::dos::DosAccess::ReadOnly);
  if (opened.result != machine::dos::DosResult::Ok) {
    Check(IsDriveRefusal(opened.result));
    Check(fuzz::OpenDescriptors() == before);
    if (writing) board.Restore(std::nullopt);
    return;
  }
  // Only a path that names a file below C:\ opens: its levels, ignoring case, are the host's.
  Check(path.size() > kRoot.size() && machine::AsciiUpper(path.substr(0, kRoot.size())) == kRoot);
  const std::string host_path = CheckInsideTheBoard(board, NewDescriptor(before, fuzz::OpenDescriptors()), path);
  Check(board.drive->Close(opened.handle) == machine::dos::DosResult::Ok);
  Check(fuzz::OpenDescriptors() == before);
  if (writing) board.Restore(host_path);
}

// Opens the name on the board's drive as the door does, and checks what was opened.
void OpenOnTheBoard(const std::string& name, bool writing) {
  Board& board = TheBoard();
  std::string resolved;
  try {
    resolved = rt::ResolveFileName(name, *board.drive, rt::Site{});
  } catch (const rt::RuntimeError& error) {
    Check(IsNameError(error.number));
    return;
  }
  const std::set<int> before = fuzz::OpenDescriptors();
  std::string path;
  {
    rt::FileChannels files(*board.drive);
    try {
      if (writing) {
        files.OpenForWriting(name, kChannel, rt::Site{});
      } else {
        files.OpenForReading(name, kChannel, rt::Site{});
      }
    } catch (const rt::RuntimeError& error) {
      Check(IsOpeningError(error.number));
      Check(fuzz::OpenDescriptors() == before);
      if (writing) board.Restore(std::nullopt);  // a file created before a later refusal stays
      return;
    }
    path = CheckInsideTheBoard(board, NewDescriptor(before, fuzz::OpenDescriptors()), resolved);
    if (writing) {
      files.WriteLine(kChannel, kWrittenLine, rt::Site{});
      files.CloseFile(kChannel, rt::Site{});
      Check(FileBytes(path) == kWrittenLine + "\r\n");
    } else {
      try {
        while (true) files.ReadItem(kChannel, rt::Site{});
      } catch (const rt::RuntimeError& error) {
        Check(error.number == static_cast<int16_t>(rt::Err::InputPastEndOfFile));
      }
      files.CloseFile(kChannel, rt::Site{});
    }
  }
  Check(fuzz::OpenDescriptors() == before);
  if (writing) board.Restore(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t flags = size > 0 ? data[0] : 0;
  const std::string name(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  ResolveInMemory(name, (flags & kBelowRootFlag) != 0);
  if ((flags & kDriveItselfFlag) != 0) {
    OpenOnTheDrive(name, (flags & kWritingFlag) != 0);
  } else {
    OpenOnTheBoard(name, (flags & kWritingFlag) != 0);
  }
  return 0;
}
