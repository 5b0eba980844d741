// The sysop's diagnosis where a run meets more than one failure, or a failure part way
// through a file, on the simulated machine: each failure's one line, in order, with what
// CORREO.BAT got in the end. (The single failures are run against the real program in
// tests/e2e/sysop_diagnosis.py.)
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/door_diagnosis.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;

// One run of the simulated door: `board` stocks the drive before the run, `key` is the single key
// pressed at the console, and `lines` is the whole report expected, in order. `name` only labels a
// failed expectation.
struct DiagnosisCase {
  const char* name;
  void (*board)(sim::MemoryDrive&);
  char key;
  std::vector<std::string> lines;
};

// Room for the sample board's files and nothing more: the next write finds the disk full.
void FillTheDisk(sim::MemoryDrive& drive) {
  // Counts the bytes already on the drive, so it must be called after the board is stocked. A
  // listed file that is absent adds 0, which lets it serve boards with a file left out.
  size_t used = 0;
  for (const char* name : {"QUORVEL.CFG", "BBS.MNU", "1.TXT", "2.TXT", "3.TXT"}) {
    used += drive.FileBytes(std::string("C:\\") + name).value_or("").size();
  }
  drive.SetCapacity(used);
}

const DiagnosisCase kCases[] = {
    {"QUORVEL.CFG missing and CORREO.BAT read-only",
     [](sim::MemoryDrive& d) {
       AddSampleBoard(d, {"QUORVEL.CFG"});
       // The read-only file gives this case its second line: the missing configuration is reported
       // first, then the refused write, and both say the earlier content stayed.
       d.AddFile("C:\\CORREO.BAT", "earlier\r\n", true);
     },
     '1',
     {"cannot read QUORVEL.CFG in /srv/board: error 53 \"File not found\"; CORREO.BAT left as it was",
      "cannot write CORREO.BAT in /srv/board: error 75 \"Path/File access error\"; the door hangs up, CORREO.BAT "
      "left as it was"}},
    {"BBS.MNU ending in blanks after two items",
     [](sim::MemoryDrive& d) {
       AddSampleBoard(d, {"BBS.MNU"});
       // The trailing blanks matter: after two whole items there is still something to read, so
       // the third read runs into the end of the file and the line counts 2 items.
       d.AddFile("C:\\BBS.MNU", "1 Mail\r\n2 Games\r\n   ");
     },
     '1',
     {"cannot read BBS.MNU in /srv/board after 2 items: error 62 \"Input past end of file\"; CORREO.BAT left as it "
      "was"}},
    {"an empty item file",
     [](sim::MemoryDrive& d) {
       AddSampleBoard(d, {"1.TXT"});
       // The file exists but holds nothing, so the error is 62, not the 53 of a missing file.
       d.AddFile("C:\\1.TXT", "");
     },
     '1',
     {"cannot read 1.TXT (the item file of the key \"1\") in /srv/board: error 62 \"Input past end of file\"; "
      "CORREO.BAT left as it was"}},
    {"the disk full when CORREO.BAT is written",
     [](sim::MemoryDrive& d) {
       AddSampleBoard(d);
       FillTheDisk(d);
     },
     '5',
     {"cannot write CORREO.BAT in /srv/board: error 61 \"Disk full\"; the door hangs up, CORREO.BAT opened but its "
      "line not written"}},
    {"the disk full when the after-call command is written for a missing QUORVEL.CFG",
     [](sim::MemoryDrive& d) {
       AddSampleBoard(d, {"QUORVEL.CFG"});
       // With QUORVEL.CFG absent the capacity is the sum of the other four files. CORREO.BAT can
       // still be opened, but its line finds no room.
       FillTheDisk(d);
     },
     '1',
     {"cannot read QUORVEL.CFG in /srv/board: error 53 \"File not found\"; CORREO.BAT opened but its line not "
      "written",
      "cannot write CORREO.BAT in /srv/board: error 61 \"Disk full\"; the door hangs up, CORREO.BAT opened but its "
      "line not written"}},
};

TEST(DoorDiagnosis, EachFailureGetsItsLineWithWhatCorreoBatGot) {
  const host::lines::SettingLookup settings = [](std::string_view name) -> std::optional<std::string> {
    if (name == "QUORVEL_COM1") return "local";
    return std::nullopt;
  };
  for (const DiagnosisCase& c : kCases) {
    SimulatedDoor door(DoorSetup{.redirection = {false, true}});
    c.board(door.Drive());
    door.Console().AddKeyAt(std::chrono::milliseconds(250), Key::OfCharacter(static_cast<uint8_t>(c.key)));
    std::vector<std::string> lines;
    // Each line is copied as it arrives, because a string_view does not own its text. `lines` is
    // declared before `diagnosis`, so it outlives the callback that refers to it.
    app::DoorDiagnosis diagnosis([&lines](std::string_view line) { lines.emplace_back(line); }, "/srv/board",
                                 settings);
    diagnosis.Watch(door.State());
    door.Runtime().Control().SetRunEvents(diagnosis);
    // The expected lines tell what CORREO.BAT got in the end, so the diagnosis is finished from
    // the end-of-run hook. All of these hooks have to be in place before Run.
    door.Runtime().Control().AtEnd([&diagnosis] { diagnosis.Finish(); });
    door.DoorUnderTest().SetObserver(diagnosis);
    // Run gives 0 even in these failing cases, so only the collected lines show what went wrong.
    EXPECT_EQ(door.Run(), 0) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::testing
