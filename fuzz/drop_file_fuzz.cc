// Any bytes read by the node runner as a drop file of any name, in a real temporary node
// directory: the three formats' names in any case (DORINFOn.DEF for n a digit or more, a
// letter, and n that no board writes), names of the input's own, a file around the 64 KiB
// limit, a directory and nothing at all where the file should be.
//
// The format is the one an independent look at the name gives (upper-cased: DOOR32.SYS,
// DOOR.SYS, or DORINFO, one letter or digits, .DEF). The file is refused exactly when the
// name is no format's, it is no regular file, it is longer than the limit, or a line the
// format uses is missing or holds what the format does not allow there, by an independent
// reading of the file's lines (split at LF, one CR before it dropped, blanks and tabs
// around taken off). Every reason is one printable line; one about the file itself shows
// its path as quoted text does; one about a line begins with the format's name, names one
// line, a line the reading finds at fault, says how many lines the file has when it says
// any, and quotes nothing but that line. A file read gives the fields of the lines the
// format says: the rate the number its line begins with, the node that line's number
// without leading zeros, the line kind from the comm type or the port, the caller's
// names each its line's text; no value holds an LF or blanks around it. A CR not before
// the LF, or a NUL, is the line's own text and stays in the value as it is: the door's
// fields refuse a value holding a control byte where they use it (door_fields.h).
//
// Input layout: a name byte (bits 0-1: DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, or a name the
// input gives; bits 2-5: DORINFO's n, from kDorInfoNodes; bits 6-7: what is at the name: the
// file, the file made a given size around the limit with blanks at its end, a directory,
// nothing), a case byte (bit k lower-cases the name's letters at positions k, k + 8, ...),
// a size byte (the padded file's size: kDropFileLimit - 4 plus its low three bits), for
// a name of the input's own a length byte (at most kMostNameBytes) and that many bytes
// ('/' and NUL made '_'), then the file's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/node/drop_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/one_printable_line.h"
#include "host/lines/quoted_text.h"
#include "machine/ascii_case.h"
#include "tests/host/temp_directory.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::OnePrintableLine;
using namespace quorvel;
using app::node::DropFile;
using app::node::DropFileFormat;
using app::node::kDropFileLimit;
using LineKind = app::node::DropFileLine::Kind;

constexpr uint8_t kNameKindMask = 0x03;
constexpr int kDorInfoNodeShift = 2;
constexpr uint8_t kDorInfoNodeMask = 0x0F;
constexpr int kEntryShift = 6;
constexpr size_t kSizeBelowLimit = 4;
constexpr uint8_t kSizeMask = 0x07;
constexpr size_t kMostNameBytes = 32;
constexpr size_t kCaseBits = 8;

enum class NameKind : uint8_t { Door32Sys, DoorSys, DorInfo, Own };
enum class Entry : uint8_t { File, PaddedFile, Directory, Nothing };

// DORINFO's n as boards write it (a digit, a letter past node 9, digits), and as none do.
constexpr std::array<std::string_view, 16> kDorInfoNodes = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "A", "Z", "12", "007", "", "AB",
};

constexpr size_t kMostDigits = 9;  // so that every number fits an int32
constexpr size_t kQuotedLineBytes = 40;  // the most of a refused line a reason shows

// The node directory the files are made in, removed at exit.
const std::filesystem::path& NodeDirectory() {
  static const test_support::TempDirectory made;
  return made.Path();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The format of a file called `name`, by the look of the name, ignoring case.
std::optional<DropFileFormat> FormatOfName(std::string_view name) {
  const std::string upper = machine::AsciiUpper(name);
  if (upper == "DOOR32.SYS") return DropFileFormat::Door32Sys;
  if (upper == "DOOR.SYS") return DropFileFormat::DoorSys;
  // DORINFO, then a letter or digits, then .DEF.
  constexpr std::string_view kStem = "DORINFO";
  constexpr std::string_view kSuffix = ".DEF";
  if (!upper.starts_with(kStem) || !upper.ends_with(kSuffix) || upper.size() <= kStem.size() + kSuffix.size()) {
    return std::nullopt;
  }
  const std::string_view n(upper.data() + kStem.size(), upper.size() - kStem.size() - kSuffix.size());
  if (AllDigits(n) || (n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z')) return DropFileFormat::DorInfo;
  return std::nullopt;
}

// The file's lines as a reader of the format sees them, numbered from 1.
class Lines {
 public:
  explicit Lines(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      size_t end = bytes.find('\n', at);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
      while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
      lines_.emplace_back(line);
      at = end + 1;
    }
  }
  size_t Count() const { return lines_.size(); }
  // Line `number`, when the file has it.
  const std::string* At(int number) const {
    if (number < 1 || static_cast<size_t>(number) > lines_.size()) return nullptr;
    return &lines_[static_cast<size_t>(number) - 1];
  }

 private:
  std::vector<std::string> lines_;
};

// The value of `text` when it is a number: at most kMostDigits digits, a '-' before them
// when `signed_number`.
std::optional<int64_t> NumberOf(std::string_view text, bool signed_number = false) {
  const bool negative = signed_number && text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > kMostDigits || !AllDigits(text)) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// The digits `text` begins with, as a number ("38400 BAUD,N,8,1").
std::optional<int64_t> LeadingNumberOf(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  return NumberOf(text.substr(0, digits));
}

// A number's digits without leading zeros.
std::string WithoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits);
}

// COM0 is a local call, with DOOR.SYS's colon or without it, in any case.
bool IsLocalPort(std::string_view port) {
  return machine::SameIgnoringCase(port, "COM0:") || machine::SameIgnoringCase(port, "COM0");
}

// What a reader must find in the file: the lines at fault (a used line missing or holding
// what its format does not allow), else the fields.
struct Expected {
  std::vector<int> faults;
  DropFile drop;
};

// Line `number`, noting it a fault when it is missing.
std::optional<std::string> Take(const Lines& lines, int number, Expected& out) {
  const std::string* line = lines.At(number);
  if (line == nullptr) {
    out.faults.push_back(number);
    return std::nullopt;
  }
  return *line;
}

// Line `number` as a number (`read` NumberOf or LeadingNumberOf), noting it a fault when
// it is missing or no number, or `allowed` refuses the value.
std::optional<int64_t> TakeNumber(const Lines& lines, int number, Expected& out,
                                  std::optional<int64_t> (*read)(std::string_view),
                                  bool (*allowed)(int64_t) = [](int64_t) { return true; }) {
  const std::string* line = lines.At(number);
  const std::optional<int64_t> value = line != nullptr ? read(*line) : std::nullopt;
  if (!value || !allowed(*value)) {
    out.faults.push_back(number);
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> Unsigned(std::string_view text) { return NumberOf(text); }
std::optional<int64_t> Signed(std::string_view text) { return NumberOf(text, true); }

// The rate from line `number`, as `read` finds it there.
void TakeRate(const Lines& lines, int number, Expected& out, std::optional<int64_t> (*read)(std::string_view)) {
  out.drop.rate = static_cast<int32_t>(TakeNumber(lines, number, out, read).value_or(0));
}

// The node from line `number`: its number without leading zeros.
void TakeNode(const Lines& lines, int number, Expected& out) {
  if (TakeNumber(lines, number, out, Unsigned)) out.drop.node = WithoutLeadingZeros(*lines.At(number));
}

// The full name's first word and the rest.
void SplitFullName(DropFile& drop) {
  size_t blank = 0;
  while (blank < drop.name.size() && !IsBlank(drop.name[blank])) ++blank;
  drop.first = drop.name.substr(0, blank);
  size_t rest = blank;
  while (rest < drop.name.size() && IsBlank(drop.name[rest])) ++rest;
  drop.last = drop.name.substr(rest);
}

Expected ReadDoor32Sys(const Lines& lines) {
  Expected out;
  DropFile& drop = out.drop;
  // The comm type: 0 local, 1 serial, 2 telnet, whose handle (when not negative) is the
  // socket's descriptor.
  const auto type = TakeNumber(lines, 1, out, Unsigned, [](int64_t value) { return value <= 2; });
  const auto handle = TakeNumber(lines, 2, out, Signed);
  if (type == 0) drop.line.kind = LineKind::Local;
  if (type == 2 && handle && *handle >= 0) drop.line = {LineKind::Socket, static_cast<int>(*handle)};
  TakeRate(lines, 3, out, Unsigned);
  drop.bbs = Take(lines, 4, out).value_or("");
  drop.record = Take(lines, 5, out).value_or("");
  drop.name = Take(lines, 6, out).value_or("");
  drop.handle = Take(lines, 7, out).value_or("");
  TakeNode(lines, 11, out);
  SplitFullName(drop);
  return out;
}

Expected ReadDoorSys(const Lines& lines) {
  Expected out;
  DropFile& drop = out.drop;
  if (IsLocalPort(Take(lines, 1, out).value_or(""))) drop.line.kind = LineKind::Local;
  TakeRate(lines, 2, out, Unsigned);
  TakeNode(lines, 4, out);
  drop.name = Take(lines, 10, out).value_or("");
  // Line 36, the handle, may be missing or empty: the full name stands for it.
  const std::string* handle = lines.At(36);
  drop.handle = handle != nullptr && !handle->empty() ? *handle : drop.name;
  SplitFullName(drop);
  return out;
}

Expected ReadDorInfo(const Lines& lines) {
  Expected out;
  DropFile& drop = out.drop;
  drop.bbs = Take(lines, 1, out).value_or("");
  if (IsLocalPort(Take(lines, 4, out).value_or(""))) drop.line.kind = LineKind::Local;
  TakeRate(lines, 5, out, LeadingNumberOf);
  drop.first = Take(lines, 7, out).value_or("");
  drop.last = Take(lines, 8, out).value_or("");
  // The two names with one blank between them, either alone when the other is empty.
  drop.name = drop.first;
  if (!drop.name.empty() && !drop.last.empty()) drop.name += ' ';
  drop.name += drop.last;
  drop.handle = drop.first;
  return out;
}

Expected Read(DropFileFormat format, std::string_view bytes) {
  const Lines lines(bytes);
  Expected out;
  switch (format) {
    case DropFileFormat::Door32Sys: out = ReadDoor32Sys(lines); break;
    case DropFileFormat::DoorSys: out = ReadDoorSys(lines); break;
    case DropFileFormat::DorInfo: out = ReadDorInfo(lines); break;
  }
  out.drop.format = format;
  return out;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The numbers that follow "line " in `reason`, and the count after "has " when it is there.
std::vector<int> LineNumbersIn(std::string_view reason) {
  std::vector<int> numbers;
  constexpr std::string_view kLine = "line ";
  for (size_t at = reason.find(kLine); at != std::string_view::npos; at = reason.find(kLine, at + 1)) {
    size_t digits = at + kLine.size();
    int number = 0;
    bool any = false;
    while (digits < reason.size() && IsDigit(reason[digits])) {
      number = number * 10 + (reason[digits++] - '0');
      any = true;
    }
    if (any) numbers.push_back(number);
  }
  return numbers;
}

// A refusal of a used line: the format's name, one line at fault, the file's length in
// lines if it says one, and no quoted text but that line's, at most its first 40 bytes.
// Quoted text holds no '"' of its own, so the first and the last one enclose it; what is
// around it is the reader's.
void CheckLineReason(const std::string& reason, std::string_view name, const Expected& expected,
                     const Lines& lines) {
  const std::string format_name = machine::AsciiUpper(name);
  Check(reason.starts_with(format_name + " "));
  std::string own = reason;
  std::string quoted;
  if (const size_t open = reason.find('"'); open != std::string::npos) {
    const size_t close = reason.rfind('"');
    Check(close > open);
    quoted = reason.substr(open, close - open + 1);
    own.erase(open, close - open + 1);
  }
  const std::vector<int> named = LineNumbersIn(own);
  Check(named.size() == 1);
  const int line = named[0];
  Check(std::find(expected.faults.begin(), expected.faults.end(), line) != expected.faults.end());
  if (Contains(own, " has ")) Check(own.starts_with(format_name + " has " + std::to_string(lines.Count()) + " line"));
  if (!quoted.empty()) {
    Check(lines.At(line) != nullptr && quoted == host::lines::Quoted(*lines.At(line), kQuotedLineBytes));
  }
}

bool NoLineEndOrBlanksAround(const std::string& value) {
  if (Contains(value, "\n")) return false;
  return value.empty() || (!IsBlank(value.front()) && !IsBlank(value.back()));
}

void CheckFields(const DropFile& read, const DropFile& expected) {
  Check(read.format == expected.format);
  Check(read.rate >= 0 && read.rate == expected.rate);
  Check(read.node == expected.node);
  if (read.node) {
    Check(!read.node->empty() && AllDigits(*read.node) && (read.node->size() == 1 || read.node->front() != '0'));
  }
  Check(read.line.kind == expected.line.kind && read.line.handle == expected.line.handle);
  Check(read.line.kind == LineKind::Socket ? read.line.handle >= 0 : read.line.handle == -1);
  for (const auto member : {&DropFile::handle, &DropFile::name, &DropFile::first, &DropFile::last,
                            &DropFile::record, &DropFile::bbs}) {
    Check(read.*member == expected.*member);
    Check(NoLineEndOrBlanksAround(read.*member));
  }
}

// The name the input chose, taking the bytes of a name of its own from `rest`.
std::string NameOf(uint8_t name_byte, uint8_t case_byte, std::string_view& rest) {
  std::string name;
  switch (static_cast<NameKind>(name_byte & kNameKindMask)) {
    case NameKind::Door32Sys: name = "DOOR32.SYS"; break;
    case NameKind::DoorSys: name = "DOOR.SYS"; break;
    case NameKind::DorInfo:
      name = "DORINFO" + std::string(kDorInfoNodes[(name_byte >> kDorInfoNodeShift) & kDorInfoNodeMask]) + ".DEF";
      break;
    case NameKind::Own: {
      if (rest.empty()) return name;
      const size_t length = std::min<size_t>(static_cast<uint8_t>(rest[0]) % (kMostNameBytes + 1), rest.size() - 1);
      name = rest.substr(1, length);
      rest.remove_prefix(1 + length);
      for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
      }
      break;
    }
  }
  for (size_t k = 0; k < name.size(); ++k) {
    if ((case_byte >> (k % kCaseBits)) & 1) name[k] = machine::AsciiLower(name[k]);
  }
  return name;
}

// Makes `entry` at `path`; gives the file's bytes.
std::string MakeEntry(Entry entry, const std::filesystem::path& path, std::string_view content, size_t padded_size) {
  std::string bytes(content);
  switch (entry) {
    case Entry::PaddedFile:
      if (bytes.size() < padded_size) bytes.append(padded_size - bytes.size(), ' ');
      [[fallthrough]];
    case Entry::File: {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
      if (!out.flush()) fuzz::SetUpFailed(path.c_str());
      return bytes;
    }
    case Entry::Directory:
      if (!std::filesystem::create_directory(path)) fuzz::SetUpFailed(path.c_str());
      return {};
    case Entry::Nothing:
      return {};
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string name = NameOf(data[0], data[1], rest);
  const auto entry = static_cast<Entry>(data[0] >> kEntryShift);
  const size_t padded_size = kDropFileLimit - kSizeBelowLimit + (data[2] & kSizeMask);

  const std::filesystem::path path = NodeDirectory() / name;
  const std::optional<DropFileFormat> format = FormatOfName(name);
  Check(app::node::DropFileFormatOf(path.string()) == format);
  Check(app::node::DropFileFormatOf(name) == format);
  Check(app::node::DropFileNamesNode(path.string()) == (format && *format != DropFileFormat::DorInfo));

  // A name that is no file's ("", ".", "..") is no format's either: nothing is made there.
  const bool makes = format.has_value();
  const std::string bytes = makes ? MakeEntry(entry, path, rest, padded_size) : std::string();
  const auto read = app::node::ReadDropFile(path.string());
  if (makes) std::filesystem::remove(path);

  const std::string shown = host::lines::Quoted(path.string());
  const bool is_file = entry == Entry::File || entry == Entry::PaddedFile;
  if (!format || !is_file || bytes.size() > kDropFileLimit) {
    const auto* reason = std::get_if<std::string>(&read);
    Check(reason != nullptr && OnePrintableLine(*reason) && Contains(*reason, shown));
    return 0;
  }
  const Expected expected = Read(*format, bytes);
  if (const auto* reason = std::get_if<std::string>(&read)) {
    Check(!expected.faults.empty());
    Check(OnePrintableLine(*reason));
    CheckLineReason(*reason, name, expected, Lines(bytes));
    return 0;
  }
  Check(expected.faults.empty());
  CheckFields(std::get<DropFile>(read), expected.drop);
  return 0;
}
