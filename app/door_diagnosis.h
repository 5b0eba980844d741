// The sysop's diagnosis of a run: one line for each failure that the door meets in silence
// or with words that point elsewhere, told from the door's and the runtime's events:
//   - the command line's port has no UART (the door's own message blames QUORVEL.CFG);
//   - a board file (QUORVEL.CFG, BBS.MNU, an item file) cannot be read, with what
//     CORREO.BAT got in the end;
//   - CORREO.BAT cannot be written (the door hangs up);
//   - the door's line is "local" and the local input has ended, so the choice wait can
//     only run to its idle limit.
// It only formats; the lines go to a LineSink (see DiagnosisOutlet). A command line the
// door cannot split is told before the run, with kCommandLineHint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_log.h"
#include "door/run_observer.h"
#include "host/lines/line_settings.h"
#include "machine/pc/serial_ports.h"
#include "runtime/run_events.h"

namespace quorvel::app {

// The line for a command line with fewer than three blanks, before the door's fatal report.
inline constexpr std::string_view kCommandLineHint =
    "the door needs the board's four fields: quorvel RATE PORT THIRD REST... (see quorvel --help)";

class DoorDiagnosis final : public rt::RunEvents, public door::RunObserver {
 public:
  // `board` names the board directory in the lines; `settings` gives the ports' wiring as
  // the program read it.
  DoorDiagnosis(LineSink sink, std::string board, const host::lines::SettingLookup& settings);

  // The door's state, for the item file's name, the menu's count and the idle count; read
  // while the door runs. Call before the run; it must outlive the run.
  void Watch(const door::DoorState& state) { state_ = &state; }

  // The local console's input has ended: no local key can come any more.
  void LocalInputEnded();
  // The end of the run: a board file's failure still waiting for CORREO.BAT's outcome is
  // told now. Once; later events change nothing.
  void Finish();

  // rt::RunEvents
  void ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> route) override;

  // door::RunObserver
  void PhaseEntered(door::RunPhase phase) override { phase_ = phase; }
  void PortOpened(int16_t port, int32_t rate, int16_t result) override;
  void HandOffOpened() override;
  void HandOffWritten(const door::Text& line) override;

 private:
  enum class HandOff : uint8_t { Untouched, Opened, Written };

  void Say(const std::string& line);
  // The failing board file's words ("BBS.MNU in DIR after 3 items"), nothing for a site
  // that reads no board file.
  std::optional<std::string> BoardFileAt(const rt::Site& site) const;
  std::string PortNotWired(int16_t port) const;
  // What CORREO.BAT holds so far, as the end of a line.
  std::string HandOffOutcome() const;
  // Tells the waiting board file's failure, with CORREO.BAT's outcome now.
  void TellWaitingFailure();

  LineSink sink_;
  const std::string board_;
  // Each port's setting as given (index 0: COM1), and whether it is a local line.
  std::array<std::optional<std::string>, machine::pc::kSerialPortCount> wiring_;
  std::array<bool, machine::pc::kSerialPortCount> local_{};
  const door::DoorState* state_ = nullptr;

  door::RunPhase phase_ = door::RunPhase::SplittingCommandLine;
  std::optional<int16_t> opened_port_;
  HandOff hand_off_ = HandOff::Untouched;
  std::string hand_off_line_;
  std::optional<std::string> waiting_failure_;
  bool hand_off_failure_told_ = false;
  bool idle_wait_told_ = false;
  bool finished_ = false;
};

}  // namespace quorvel::app
