// The drop file a board writes for a door before it starts it, read for what the runner
// needs: the caller's rate, the node, where the caller's line is and who the caller is.
// Three formats, told apart by the file's name in any case: DOOR32.SYS (11 lines),
// DOOR.SYS (52 lines; older boards write 31) and DORINFOn.DEF (13 lines). The lines each
// uses, what each gives and what it must hold are one table per format in drop_file.cc;
// DOOR.SYS's line 14, the caller's password, is never read.
// Lines end in CR LF or LF alone. Only the lines used are looked at, so a file may be
// shorter than its format's length as long as it holds them; whatever the other lines
// hold is tolerated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::app::node {

enum class DropFileFormat : uint8_t { Door32Sys, DoorSys, DorInfo };

// The format the last component of `path` names, or nothing for any other name.
std::optional<DropFileFormat> DropFileFormatOf(std::string_view path);

// Whether a drop file of that name gives the node (DOOR32.SYS and DOOR.SYS do).
bool DropFileNamesNode(std::string_view path);

// Where the drop file says the caller is.
struct DropFileLine {
  enum class Kind : uint8_t {
    Socket,    // a connected socket the board hands over, as descriptor `handle` (DOOR32.SYS type 2)
    Local,     // a local call: the runner's own standard input and output (type 0, COM0)
    Unsaid,    // anything else: the door entry's --line or the environment decides
  };
  Kind kind = Kind::Unsaid;
  int handle = -1;
  // For a socket: the line that names it, as a refusal of the handle names it
  // ("DOOR32.SYS line 2 (the comm handle) is 5").
  std::string said = {};
};

struct DropFile {
  DropFileFormat format = DropFileFormat::Door32Sys;
  int32_t rate = 0;                  // 0: a local or nominal call
  std::optional<std::string> node;   // a number, without leading zeros
  DropFileLine line;
  // Who the caller is, each value without the blanks around it; empty where the format
  // has no such line.
  std::string handle;
  std::string name;
  std::string first;
  std::string last;
  std::string record;
  std::string bbs;
};

// The most bytes read of a drop file; a longer one is refused.
inline constexpr size_t kDropFileLimit = 64 * 1024;

// Reads the drop file at `path` (its format from DropFileFormatOf). Gives one line saying
// why it cannot be used otherwise: it cannot be read, is longer than kDropFileLimit, lacks
// a line that is used, or a used line holds what the format does not allow there (a rate
// or a node that is no number, a comm type other than 0 to 2, a handle that is no
// number). Only a regular file is read, and never through a symbolic link at the last
// component of `path`. A reason names the file and the line, and quotes a value only from
// the lines it reads, at most 40 bytes of it, every byte outside printable ASCII as \xHH;
// a file refused as a whole (a link, not a regular file, not readable) has nothing of it
// quoted. Nothing is changed either way.
std::variant<DropFile, std::string> ReadDropFile(const std::string& path);

}  // namespace quorvel::app::node
