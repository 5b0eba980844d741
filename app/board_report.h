// The board check's report: a board's files read with the door's own rules (the runtime's
// file channels and item reading, the door's command-line split and rate conversion),
// and what each key would do, with warnings for what goes wrong without a word.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/lines/line_settings.h"
#include "machine/dos/dos_drive.h"

namespace quorvel::app {

// What the host's directory tells of the board besides what the drive reads.
struct BoardListing {
  struct Entry {
    std::string name;      // as spelled in the directory
    bool symlink = false;  // a symbolic link, which the door never follows
  };
  // Every entry, by its name with a to z upper-cased (as the door's names match them).
  std::map<std::string, Entry> entries;
  // Whether the door could create or rewrite CORREO.BAT.
  bool hand_off_writable = true;
  // Set when the directory could be searched but not listed (why, as strerror words it):
  // `entries` then holds only the names the door reaches exactly, looked up one by one.
  std::optional<std::string> unlisted_reason;
};

struct BoardReport {
  std::string text;
  // 0: the door runs every entry as the table shows; 1: warnings; 2: the door cannot run.
  int status = 0;
};

// Reads the board on `drive` (which the check only reads) and reports on it for the
// command-line arguments `args` (a sample line when `sample`), with the serial ports wired
// as `wiring` gives the settings. `board` names the directory in the report.
BoardReport CheckBoard(machine::dos::DosDrive& drive, const BoardListing& listing, const std::string& board,
                       const std::vector<std::string>& args, bool sample,
                       const host::lines::SettingLookup& wiring);

}  // namespace quorvel::app
