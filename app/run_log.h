// The run log: one block of lines per run, telling a sysop what the door did with the
// caller (the time, the board, the command line, the ports' wiring and why a port has no
// UART, the port's result, a rate a tty: line does not run at, a line cut short by a
// stalled transmission, every error with the step it came in and where its route sent the
// run, carrier loss, what CORREO.BAT received or why it was left, the exit, what went wrong
// in a caller's telnet protocol, the characters of a UTF-8 caller that had no CP437 form,
// DTR and the run's length).
//
// RunLog only formats; the lines go to a LineSink, one call per line. Every line starts
// with "quorvel[PID] ", so the blocks of several doors appending to one log at once can be
// told apart even where their lines alternate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/run_observer.h"
#include "host/lines/telnet_codec.h"
#include "machine/clock.h"
#include "runtime/run_events.h"

namespace quorvel::app {

// Takes one line, without its line end.
using LineSink = std::function<void(std::string_view line)>;

// DTR at a serial port (1..4) as the UART drives it now; nothing for a port without one.
using DtrProbe = std::function<std::optional<bool>(int port)>;

// The telnet anomalies of the line at a serial port (1..4) as they stand at the run's end;
// nothing for a port whose line carries no telnet session.
using TelnetProbe = std::function<std::optional<host::lines::TelnetAnomalies>(int port)>;

// The characters a caller on a UTF-8 terminal typed that had no CP437 form, dropped by the
// line at a serial port (1..4) by the run's end; nothing for a port bound without ",utf8".
using DroppedCharactersProbe = std::function<std::optional<uint64_t>(int port)>;

// What the program knows of a run before the door starts.
struct RunFacts {
  std::string started;                // the wall-clock time, as text
  std::string board;                  // the board directory
  std::vector<std::string> args;      // the command-line arguments after the name
  std::vector<std::string> bindings;  // "COM1=local" ... one per port
};

class RunLog final : public rt::RunEvents, public door::RunObserver {
 public:
  // `pid` names the run in every line; the clock times the run from now on.
  RunLog(LineSink sink, const machine::MonotonicClock& clock, long pid);

  // The block's first lines.
  void Begin(const RunFacts& facts);
  // The block's last lines: what CORREO.BAT got when nothing wrote it, a line for each
  // port whose telnet session `telnet` finds anomalies in (none when it is empty) and for
  // each whose caller's characters `dropped` finds dropped, DTR as `dtr` reads it on the
  // port the door opened, the exit status and the run's length. Once.
  void Finish(const DtrProbe& dtr, const TelnetProbe& telnet, int status,
              const DroppedCharactersProbe& dropped = {});
  // The tty: line at `port` runs at `runs` bits per second, not at the `asked` the door
  // set: its device does not take that rate.
  void LineRateNotRun(int port, uint32_t asked, uint32_t runs);
  // A line for the sysop that standard error must not take, as "diagnosis: TEXT" (see
  // DiagnosisOutlet).
  void Diagnosis(std::string_view text) { Line("diagnosis: " + std::string(text)); }
  // Something of the machine the run goes on without (a port other than the door's left
  // without a UART, say), as "warning: TEXT".
  void Warning(std::string_view text) { Line("warning: " + std::string(text)); }

  // rt::RunEvents
  void ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> route) override;
  void InternalFailureTaken(const rt::InternalFailure& failure) override;

  // door::RunObserver
  void PhaseEntered(door::RunPhase phase) override { phase_ = phase; }
  void PortOpened(int16_t port, int32_t rate, int16_t result) override;
  void TransmitStalled(const door::Text& line) override;
  void RouteTaken(door::Step route, door::Step destination) override;
  void CarrierLost() override;
  void IdleLimitReached() override;
  void HandOffOpened() override { hand_off_ = HandOff::Opened; }
  void HandOffWritten(const door::Text& line) override;
  void ExitTaken(door::Step exit, int16_t dtr) override;

 private:
  enum class HandOff : uint8_t { Untouched, Opened, Written };

  void Line(std::string_view text);
  double SecondsSinceStart() const;

  LineSink sink_;
  const machine::MonotonicClock& clock_;
  const std::string prefix_;
  const machine::Nanos start_;

  door::RunPhase phase_ = door::RunPhase::SplittingCommandLine;
  std::optional<int16_t> opened_port_;  // the port ComOpen installed on
  std::string pending_error_;            // an error line waiting for its route
  std::string last_error_;               // the latest error, for why CORREO.BAT was left
  std::optional<int16_t> exit_dtr_;      // what the latest exit set DTR to
  bool idle_limit_ = false;
  bool fatal_ = false;
  bool finished_ = false;
  HandOff hand_off_ = HandOff::Untouched;
};

}  // namespace quorvel::app
