#include "app/node/drop_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <span>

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

// What a used line must hold.
enum class Rule : uint8_t {
  Text,           // any text, the line there
  TextIfThere,    // any text; empty when the file ends before the line
  Number,         // digits only (at most kMostDigits of them)
  SignedNumber,   // digits, a '-' before them allowed
  LeadingNumber,  // the number the line begins with: the rate of "38400 BAUD,N,8,1"
  CommType,       // a number from kCommLocal to kCommTelnet
};

// What a used line gives.
enum class Field : uint8_t { CommType, CommHandle, Port, Rate, Node, Bbs, Record, Name, Handle, First, Last };

struct LineRule {
  int number;
  Field field;
  std::string_view what;  // as a refusal names the line: "line 3 (the rate)"
  Rule rule;
};

// Each format's used lines, in the order they are read; the other lines are passed over.
constexpr std::array kDoor32SysLines = {
    LineRule{1, Field::CommType, "the comm type", Rule::CommType},
    LineRule{2, Field::CommHandle, "the comm handle", Rule::SignedNumber},
    LineRule{3, Field::Rate, "the rate", Rule::Number},
    LineRule{4, Field::Bbs, "the board's name", Rule::Text},
    LineRule{5, Field::Record, "the record number", Rule::Text},
    LineRule{6, Field::Name, "the real name", Rule::Text},
    LineRule{7, Field::Handle, "the handle", Rule::Text},
    LineRule{11, Field::Node, "the node", Rule::Number},
};
// Line 14 holds the caller's password and is never read. Line 36 came with a later
// revision: a file of the older 31 lines has no handle.
constexpr std::array kDoorSysLines = {
    LineRule{1, Field::Port, "the port", Rule::Text},
    LineRule{2, Field::Rate, "the rate", Rule::Number},
    LineRule{4, Field::Node, "the node", Rule::Number},
    LineRule{10, Field::Name, "the full name", Rule::Text},
    LineRule{36, Field::Handle, "the handle", Rule::TextIfThere},
};
constexpr std::array kDorInfoLines = {
    LineRule{1, Field::Bbs, "the board's name", Rule::Text},
    LineRule{4, Field::Port, "the port", Rule::Text},
    LineRule{5, Field::Rate, "the rate", Rule::LeadingNumber},
    LineRule{7, Field::First, "the first name", Rule::Text},
    LineRule{8, Field::Last, "the last name", Rule::Text},
};

std::span<const LineRule> LinesOf(DropFileFormat format) {
  switch (format) {
    case DropFileFormat::Door32Sys: return kDoor32SysLines;
    case DropFileFormat::DoorSys: return kDoorSysLines;
    case DropFileFormat::DorInfo: return kDorInfoLines;
  }
  return {};
}

// The lines a format uses, taken from the file's bytes; the others are passed over
// unread, and the bytes are wiped once taken (DOOR.SYS holds the caller's password).
class UsedLines {
 public:
  UsedLines(std::string name, std::string& bytes, std::span<const LineRule> used) : name_(std::move(name)) {
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t end = bytes.find('\n', at);
      const size_t stop = end == std::string::npos ? bytes.size() : end;
      ++count_;
      if (std::ranges::any_of(used, [this](const LineRule& rule) { return rule.number == count_; })) {
        std::string_view line(bytes.data() + at, stop - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines_[count_] = std::string(Trimmed(line));
      }
      at = stop + 1;
    }
    explicit_bzero(bytes.data(), bytes.size());
  }

  // The text of the line `rule` names, an empty text for a line the file may leave out.
  std::string Text(const LineRule& rule) const {
    const auto found = lines_.find(rule.number);
    if (found != lines_.end()) return found->second;
    if (rule.rule == Rule::TextIfThere) return {};
    throw Refused{name_ + " has " + std::to_string(count_) + (count_ == 1 ? " line" : " lines") + ": line " +
                  std::to_string(rule.number) + " (" + std::string(rule.what) + ") is needed"};
  }

  // The number the line `rule` names holds, as its rule reads it.
  int32_t Number(const LineRule& rule) const {
    const std::string line = Text(rule);
    const std::string_view digits = rule.rule == Rule::LeadingNumber
                                        ? std::string_view(line).substr(0, line.find_first_not_of(kDigits))
                                        : std::string_view(line);
    const int32_t value = NumberIn(digits, line, rule, rule.rule == Rule::SignedNumber);
    if (rule.rule == Rule::CommType && (value < kCommLocal || value > kCommTelnet)) {
      throw Refused{name_ + " line " + std::to_string(rule.number) + " (" + std::string(rule.what) + ") is " +
                    std::to_string(value) + ": 0 (local), 1 (serial) or 2 (telnet) is needed"};
    }
    return value;
  }

 private:
  int32_t NumberIn(std::string_view digits, std::string_view line, const LineRule& rule, bool may_be_negative) const {
    const bool negative = may_be_negative && digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    int32_t value = 0;
    if (digits.empty() || digits.size() > kMostDigits || digits.find_first_not_of(kDigits) != std::string_view::npos ||
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
      throw Refused{name_ + " line " + std::to_string(rule.number) + " (" + std::string(rule.what) + ") is " +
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

bool IsLocalPort(std::string_view port) {
  for (const std::string_view local : kLocalPorts) {
    if (machine::SameIgnoringCase(port, local)) return true;
  }
  return false;
}

bool IsNumberRule(Rule rule) { return rule != Rule::Text && rule != Rule::TextIfThere; }

// The drop file the used lines of `format` give, each line read by its rule in its table's
// order (the first line at fault is the reason), then what the format says of the lines
// together.
DropFile ReadFormat(DropFileFormat format, const UsedLines& lines, const std::string& name) {
  DropFile drop;
  drop.format = format;
  int32_t comm_type = -1;
  int32_t comm_handle = -1;
  int comm_handle_line = 0;
  for (const LineRule& rule : LinesOf(format)) {
    const std::string text = IsNumberRule(rule.rule) ? std::string() : lines.Text(rule);
    const int32_t number = IsNumberRule(rule.rule) ? lines.Number(rule) : 0;
    switch (rule.field) {
      case Field::CommType: comm_type = number; break;
      case Field::CommHandle:
        comm_handle = number;
        comm_handle_line = rule.number;
        break;
      case Field::Port:
        if (IsLocalPort(text)) drop.line.kind = DropFileLine::Kind::Local;
        break;
      case Field::Rate: drop.rate = number; break;
      case Field::Node: drop.node = std::to_string(number); break;
      case Field::Bbs: drop.bbs = text; break;
      case Field::Record: drop.record = text; break;
      case Field::Name: drop.name = text; break;
      case Field::Handle: drop.handle = text; break;
      case Field::First: drop.first = text; break;
      case Field::Last: drop.last = text; break;
    }
  }
  switch (format) {
    case DropFileFormat::Door32Sys:
      if (comm_type == kCommLocal) {
        drop.line.kind = DropFileLine::Kind::Local;
      } else if (comm_type == kCommTelnet && comm_handle >= 0) {
        drop.line = {DropFileLine::Kind::Socket, comm_handle,
                     name + " line " + std::to_string(comm_handle_line) + " (the comm handle) is " +
                         std::to_string(comm_handle)};
      }
      SplitName(drop);
      break;
    case DropFileFormat::DoorSys:
      if (drop.handle.empty()) drop.handle = drop.name;
      SplitName(drop);
      break;
    case DropFileFormat::DorInfo:
      // One blank between the names, and none when either is empty (a board may leave the
      // first name's line empty).
      drop.name = drop.first.empty() || drop.last.empty() ? drop.first + drop.last : drop.first + " " + drop.last;
      drop.handle = drop.first;
      break;
  }
  return drop;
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
    const UsedLines lines(name, bytes, LinesOf(*format));
    return ReadFormat(*format, lines, name);
  } catch (const Refused& refused) {
    return refused.reason;
  }
}

}  // namespace quorvel::app::node
