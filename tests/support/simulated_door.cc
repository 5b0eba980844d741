/*
 * Wires real runtime, serial driver and door code to simulated parts that share one clock, then
 * runs the door and reads the results back. The constructor builds from the machine upwards, since
 * later parts hold references or callbacks into earlier ones, and the destructor takes them down
 * explicitly.
 */
#include "tests/support/simulated_door.h"

#include <algorithm>

namespace quorvel::testing {

void AddSampleBoard(sim::MemoryDrive& drive, std::initializer_list<std::string_view> without) {
  const std::pair<std::string_view, std::string_view> files[] = {
      {"QUORVEL.CFG", "Sample board\r\n38400\r\nN\r\nnot used\r\nCALL GOODBYE\r\n"},
      {"BBS.MNU", kSampleMenu},
      {"1.TXT", "CALL MAILNET\r\n"},
      {"2.TXT", "CALL SISTER\r\n"},
      {"3.TXT", "CALL GAMES\r\n"},
  };
  for (const auto& [name, bytes] : files) {
    // The match is exact and case-sensitive; a name not in the table has no effect.
    if (std::find(without.begin(), without.end(), name) != without.end()) continue;
    drive.AddFile("C:\\" + std::string(name), std::string(bytes));
  }
}

SimulatedDoor::SimulatedDoor(DoorSetup setup) : console_(clock_, setup.redirection) {
  waiter_.AddSource(console_);
  waiter_.AddSource(line_);
  // Tests whether a size was given, so an explicit 0 is still passed on.
  arena_ = setup.arena_paragraphs ? std::make_unique<machine::dos::DosArena>(*setup.arena_paragraphs)
                                  : std::make_unique<machine::dos::DosArena>();
  pc_ = std::make_unique<machine::pc::Pc>(clock_, waiter_);
  if (setup.com1_bound) pc_->AttachUart(1, line_);
  runtime_ = std::make_unique<rt::Runtime>(
      rt::MachineParts{clock_, console_, waiter_, setup.drive != nullptr ? *setup.drive : drive_, *arena_});
  // As in the program: the transmitter is finished after the driver's removal.
  runtime_->Control().AtEnd([this] { pc_->FinishTransmission(); });
  com_ = std::make_unique<serial::ComDriver>(
      *pc_, *arena_,
      [this](int32_t bytes, rt::Site site) { return runtime_->Pool().PoolResize(bytes, site); });
  runtime_->SetIdle([this] { pc_->IdleUntilSettled(); });
  runtime_->Control().SetBetweenSteps([this] { pc_->RunBetweenSteps(); });
  // Registered after the FinishTransmission handler, which has to run once the driver is removed.
  runtime_->Control().AtEnd([this] { com_->RemoveForFatalExit(); });
  runtime_->Control().SetCheckpointProbe([this] { ++checkpoints_; });

  std::vector<const char*> args;
  // Iterates by reference because args keeps pointers into setup's own strings.
  for (const std::string& arg : setup.args) args.push_back(arg.c_str());
  door_ = std::make_unique<door::Door>(*runtime_, *com_, rt::GetCommandText(args));
}

SimulatedDoor::~SimulatedDoor() {
  // Member order alone would destroy the runtime before the driver, whose resize callback uses it.
  door_.reset();
  com_.reset();
  runtime_.reset();
  pc_.reset();
  waiter_.RemoveSource(line_);
  waiter_.RemoveSource(console_);
}

void SimulatedDoor::OnCheckpoint(std::function<void(int index)> probe) {
  // Takes over from the constructor's counting probe, so it must count as well; incrementing first
  // makes the first index 1.
  runtime_->Control().SetCheckpointProbe([this, probe = std::move(probe)] {
    ++checkpoints_;
    probe(checkpoints_);
  });
}

int SimulatedDoor::Run() {
  try {
    door_->Run();
  } catch (const rt::ProgramEnd& end) {
    // The exit status arrives as a ProgramEnd exception.
    return end.status;
  }
}

std::vector<std::string> SimulatedDoor::ScreenRows() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= machine::dos::kPrintRegionRows; ++row) rows.push_back(console_.Screen().RowText(row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Low, high, low gives true; a line low from the start and never raised gives false.
bool SimulatedDoor::DtrDropped() const {
  bool raised = false;
  for (const machine::ModemOutputs& outputs : line_.OutputHistory()) {
    if (outputs.data_terminal_ready) {
      raised = true;
    } else if (raised) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvel::testing
