// A whole door run on a fully simulated machine: fake clock, scripted console, a board
// directory held in memory, and a scripted serial line on COM1, with the real runtime,
// driver and door on top. Tests script the board, the caller and the sysop, run the door
// to its end and read back what everyone saw.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_texts.h"
#include "machine/ascii.h"
#include "machine/dos/dos_arena.h"
#include "machine/dos/dos_drive.h"
#include "machine/pc/pc.h"
#include "runtime/runtime.h"
#include "serial/com_driver.h"
#include "sim/fake_clock.h"
#include "sim/memory_drive.h"
#include "sim/scripted_console.h"
#include "sim/simulated_line.h"
#include "sim/simulated_waiter.h"

namespace quorvel::testing {

struct DoorSetup {
  // The command-line arguments after the program name.
  std::vector<std::string> args{"2400", "1", "AAA", "BBB"};
  sim::ConsoleRedirection redirection{};
  // No UART at COM1 (the port steps then report an invalid port).
  bool com1_bound = true;
  // Conventional memory of the machine, in paragraphs (small makes ComOpen report 3).
  std::optional<uint32_t> arena_paragraphs = std::nullopt;
  // The door's drive C: (a host drive on a real board directory, say), which must outlive
  // the door; none: Drive(), held in memory.
  machine::dos::DosDrive* drive = nullptr;
};

// A text as the door sends or writes it as a line: the text and CR LF.
inline std::string AsLine(std::string_view text) { return std::string(text).append(machine::ascii::kCrLf); }

// What every display sends before the menu, and the sample board's menu and after-call
// command as the caller receives them.
inline const std::string kWelcome = AsLine(door::kWelcomeLine) + AsLine(door::kBlankLine) +
                                    AsLine(door::kChoicePromptLine) + AsLine(door::kBlankLine);
inline const std::string kSampleMenu =
    "1 Mail\r\n2 Sister board\r\n3 Games\r\n4 Back to the board\r\n5 Hang up\r\n";
inline const std::string kAfterCall = "CALL GOODBYE\r\n";

// The files of a small board: QUORVEL.CFG (rate not locked, after-call command
// "CALL GOODBYE"), a five-line BBS.MNU and 1.TXT to 3.TXT; the files named in `without`
// are left out.
void AddSampleBoard(sim::MemoryDrive& drive, std::initializer_list<std::string_view> without = {});

class SimulatedDoor {
 public:
  explicit SimulatedDoor(DoorSetup setup = {});
  ~SimulatedDoor();

  sim::FakeClock& Clock() { return clock_; }
  sim::ScriptedConsole& Console() { return console_; }
  // The board held in memory (the door's drive unless DoorSetup::drive names another).
  sim::MemoryDrive& Drive() { return drive_; }
  sim::SimulatedLine& Line() { return line_; }
  sim::SimulatedWaiter& Waiter() { return waiter_; }
  rt::Runtime& Runtime() { return *runtime_; }
  serial::ComDriver& Com() { return *com_; }
  machine::pc::Pc& Pc() { return *pc_; }
  door::Door& DoorUnderTest() { return *door_; }

  // Called before every checkpoint of the door with the checkpoint's 1-based index.
  void OnCheckpoint(std::function<void(int index)> probe);

  // Runs the door to its end; gives the exit status.
  int Run();

  const door::DoorState& State() const { return door_->State(); }
  int Checkpoints() const { return checkpoints_; }
  // CORREO.BAT's bytes on the board held in memory, or nothing when there is no such file.
  std::optional<std::string> HandOff() const { return drive_.FileBytes("C:\\CORREO.BAT"); }
  // The local screen's print region (rows 1 to 24, trailing blanks and empty rows at the
  // bottom dropped).
  std::vector<std::string> ScreenRows() const;
  // What the caller received.
  const std::string& Sent() const { return line_.Sent(); }
  // True when DTR was ever dropped after the driver raised it at install.
  bool DtrDropped() const;
  // DTR as the line sees it now.
  bool DtrRaised() const { return line_.Outputs().data_terminal_ready; }

 private:
  sim::FakeClock clock_;
  sim::SimulatedWaiter waiter_{clock_};
  sim::ScriptedConsole console_;
  sim::MemoryDrive drive_;
  std::unique_ptr<machine::dos::DosArena> arena_;
  sim::SimulatedLine line_{&clock_};
  std::unique_ptr<machine::pc::Pc> pc_;
  std::unique_ptr<serial::ComDriver> com_;
  std::unique_ptr<rt::Runtime> runtime_;
  std::unique_ptr<door::Door> door_;
  int checkpoints_ = 0;
};

}  // namespace quorvel::testing
