#include "app/node/drop_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "host/host_path.h"
#include "host/lines/quoted_text.h"
#include "machine/ascii_case.h"

namespace quorvel::app::node {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kDigits = "0123456789";
constexpr size_t kMostDigits = 9;
// The most bytes of a refused line a reason quotes: enough to recognise the value, little
// of a file that was not what the board meant to write.
constexpr size_t kQuotedLineLimit = 40;

// DOOR32.SYS's comm types.
constexpr int kCommLocal = 0;
constexpr int kCommTelnet = 2;

// The ports that mean a local call: DOOR.SYS writes the colon, DORINFOn.DEF does not.
constexpr std::array<std::string_view, 2> kLocalPorts = {"COM0:", "COM0"};

// A drop file that cannot be used, thrown within this file only and caught by
// ReadDropFile, so each format's reading stays one straight sequence.
struct Refused {
  std::string reason;
};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lines a format uses, taken from the file's bytes; the others are passed over
// unread, and the bytes are wiped once taken (DOOR.SYS holds the caller's password).
class UsedLines {
 public:
  UsedLines(std::string name, std::string& bytes, const std::set<int>& used) : name_(std::move(name)) {
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t end = bytes.find('\n', at);
      const size_t stop = end == std::string::npos ? bytes.size() : end;
      ++count_;
      if (used.contains(count_)) {
        std::string_view line(bytes.data() + at, stop - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines_[count_] = std::string(Trimmed(line));
      }
      at = stop + 1;
    }
    explicit_bzero(bytes.data(), bytes.size());
  }

  // Line `number`, which holds `what`.
  const std::string& Get(int number, std::string_view what) const {
    const auto found = lines_.find(number);
    if (found == lines_.end()) {
      throw Refused{name_ + " has " + std::to_string(count_) + (count_ == 1 ? " line" : " lines") + ": line " +
                    std::to_string(number) + " (" + std::string(what) + ") is needed"};
    }
    return found->second;
  }
  // Line `number`, or an empty text when the file ends before it.
  std::string GetIfThere(int number) const {
    const auto found = lines_.find(number);
    return found == lines_.end() ? std::string() : found->second;
  }

  // Line `number` as a number of digits only (at most kMostDigits of them; a '-' before
  // them when `may_be_negative`).
  int32_t Number(int number, std::string_view what, bool may_be_negative = false) const {
    return NumberIn(Get(number, what), Get(number, what), number, what, may_be_negative);
  }
  // The number that `text`, from line `number`, begins with: the rate of "38400 BAUD,N,8,1".
  int32_t LeadingNumber(int number, std::string_view what) const {
    const std::string& line = Get(number, what);
    return NumberIn(std::string_view(line).substr(0, line.find_first_not_of(kDigits)), line, number, what, false);
  }

 private:
  int32_t NumberIn(std::string_view digits, std::string_view line, int number, std::string_view what,
                   bool may_be_negative) const {
    const bool negative = may_be_negative && digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    int32_t value = 0;
    if (digits.empty() || digits.size() > kMostDigits || digits.find_first_not_of(kDigits) != std::string_view::npos ||
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
      throw Refused{name_ + " line " + std::to_string(number) + " (" + std::string(what) + ") is " +
                    host::lines::Quoted(line, kQuotedLineLimit) + ", not a number"};
    }
    return negative ? -value : value;
  }

  std::string name_;
  std::map<int, std::string> lines_;
  int count_ = 0;
};

// A full name split into its first word and the rest.
void SplitName(DropFile& drop) {
  const size_t blank = drop.name.find_first_of(kBlanks);
  drop.first = drop.name.substr(0, blank);
  drop.last = blank == std::string::npos ? std::string() : std::string(Trimmed(drop.name.substr(blank)));
}

std::string NodeText(int32_t node) { return std::to_string(node); }

bool IsLocalPort(std::string_view port) {
  for (const std::string_view local : kLocalPorts) {
    if (machine::SameIgnoringCase(port, local)) return true;
  }
  return false;
}

DropFile ReadDoor32Sys(const UsedLines& lines, const std::string& name) {
  DropFile drop;
  drop.format = DropFileFormat::Door32Sys;
  const int32_t comm_type = lines.Number(1, "the comm type");
  const int32_t handle = lines.Number(2, "the comm handle", true);
  if (comm_type < kCommLocal || comm_type > kCommTelnet) {
    throw Refused{name + " line 1 (the comm type) is " + std::to_string(comm_type) +
                  ": 0 (local), 1 (serial) or 2 (telnet) is needed"};
  }
  if (comm_type == kCommLocal) {
    drop.line.kind = DropFileLine::Kind::Local;
  } else if (comm_type == kCommTelnet && handle >= 0) {
    drop.line = {DropFileLine::Kind::Socket, handle, name + " line 2 (the comm handle) is " + std::to_string(handle)};
  }
  drop.rate = lines.Number(3, "the rate");
  drop.bbs = lines.Get(4, "the board's name");
  drop.record = lines.Get(5, "the record number");
  drop.name = lines.Get(6, "the real name");
  drop.handle = lines.Get(7, "the handle");
  drop.node = NodeText(lines.Number(11, "the node"));
  SplitName(drop);
  return drop;
}

DropFile ReadDoorSys(const UsedLines& lines) {
  DropFile drop;
  drop.format = DropFileFormat::DoorSys;
  if (IsLocalPort(lines.Get(1, "the port"))) drop.line.kind = DropFileLine::Kind::Local;
  drop.rate = lines.Number(2, "the rate");
  drop.node = NodeText(lines.Number(4, "the node"));
  drop.name = lines.Get(10, "the full name");
  // Line 36 came with a later revision: a file of the older 31 lines has no handle.
  drop.handle = lines.GetIfThere(36);
  if (drop.handle.empty()) drop.handle = drop.name;
  SplitName(drop);
  return drop;
}

DropFile ReadDorInfo(const UsedLines& lines) {
  DropFile drop;
  drop.format = DropFileFormat::DorInfo;
  drop.bbs = lines.Get(1, "the board's name");
  if (IsLocalPort(lines.Get(4, "the port"))) drop.line.kind = DropFileLine::Kind::Local;
  drop.rate = lines.LeadingNumber(5, "the rate");
  drop.first = lines.Get(7, "the first name");
  drop.last = lines.Get(8, "the last name");
  // One blank between the names, and none when either is empty (a board may leave the first
  // name's line empty).
  drop.name = drop.first.empty() || drop.last.empty() ? drop.first + drop.last : drop.first + " " + drop.last;
  drop.handle = drop.first;
  return drop;
}

// The lines each format uses.
std::set<int> UsedLineNumbers(DropFileFormat format) {
  switch (format) {
    case DropFileFormat::Door32Sys: return {1, 2, 3, 4, 5, 6, 7, 11};
    case DropFileFormat::DoorSys: return {1, 2, 4, 10, 36};
    case DropFileFormat::DorInfo: return {1, 4, 5, 7, 8};
  }
  return {};
}

// The file's bytes, at most kDropFileLimit of them; never waits on a FIFO or a device, and
// never follows a symbolic link at the last component: the board writes the drop file
// itself, and a link there leads to a file it did not write, any the runner may read (root's
// own, on a board run as root). The levels above it are followed, as the log's are.
std::string ReadBytes(const std::string& path, const std::string& shown) {
  const host::HostDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  const int error = errno;
  struct stat status {};
  if (!file.Valid() && error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    throw Refused{"the drop file " + shown + " is a symbolic link, which the runner never follows"};
  }
  if (!file.Valid()) throw Refused{"cannot read the drop file " + shown + ": " + std::strerror(error)};
  if (fstat(file.Get(), &status) != 0) {
    throw Refused{"cannot read the drop file " + shown + ": " + std::strerror(errno)};
  }
  if (!S_ISREG(status.st_mode)) throw Refused{"the drop file " + shown + " is not a regular file"};
  std::string bytes(kDropFileLimit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      explicit_bzero(bytes.data(), got);
      throw Refused{"cannot read the drop file " + shown + ": " + std::strerror(errno)};
    }
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  if (got > kDropFileLimit) {
    explicit_bzero(bytes.data(), got);
    throw Refused{"the drop file " + shown + " is longer than " + std::to_string(kDropFileLimit) + " bytes"};
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<DropFileFormat> DropFileFormatOf(std::string_view path) {
  const std::string name = machine::AsciiUpper(BaseName(path));
  if (name == "DOOR32.SYS") return DropFileFormat::Door32Sys;
  if (name == "DOOR.SYS") return DropFileFormat::DoorSys;
  // DORINFOn.DEF: n is the node, a digit or more, or a letter on boards past node 9.
  constexpr std::string_view kStem = "DORINFO";
  constexpr std::string_view kSuffix = ".DEF";
  if (name.size() <= kStem.size() + kSuffix.size() || !name.starts_with(kStem) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view n = std::string_view(name).substr(kStem.size(), name.size() - kStem.size() - kSuffix.size());
  const bool digits = n.find_first_not_of(kDigits) == std::string_view::npos;
  const bool letter = n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z';
  if (digits || letter) return DropFileFormat::DorInfo;
  return std::nullopt;
}

bool DropFileNamesNode(std::string_view path) {
  const auto format = DropFileFormatOf(path);
  return format && *format != DropFileFormat::DorInfo;
}

std::variant<DropFile, std::string> ReadDropFile(const std::string& path) {
  const auto format = DropFileFormatOf(path);
  if (!format) return "the drop file " + host::lines::Quoted(path) + " is not DOOR32.SYS, DOOR.SYS or DORINFOn.DEF";
  const std::string shown = host::lines::Quoted(path);
  // One of the format names (upper-cased, DOOR32.SYS say), which holds nothing to quote.
  const std::string name = machine::AsciiUpper(BaseName(path));
  try {
    std::string bytes = ReadBytes(path, shown);
    const UsedLines lines(name, bytes, UsedLineNumbers(*format));
    switch (*format) {
      case DropFileFormat::Door32Sys: return ReadDoor32Sys(lines, name);
      case DropFileFormat::DoorSys: return ReadDoorSys(lines);
      case DropFileFormat::DorInfo: return ReadDorInfo(lines);
    }
  } catch (const Refused& refused) {
    return refused.reason;
  }
  return std::string("unknown drop file format");
}

}  // namespace quorvel::app::node
