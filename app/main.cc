// The quorvel program: reads the machine's wiring settings, builds the emulated PC over
// the host's terminal, files and clock, and runs the door on it.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/board_check.h"
#include "app/callers_standard_error.h"
#include "app/diagnosis_outlet.h"
#include "app/door_diagnosis.h"
#include "app/door_event_record.h"
#include "app/door_signals.h"
#include "app/end_of_run.h"
#include "app/environment_settings.h"
#include "app/host_run_log.h"
#include "app/input_end_watch.h"
#include "app/run_listeners.h"
#include "app/usage.h"
#include "door/command_line.h"
#include "door/door.h"
#include "host/console/console_factory.h"
#include "host/hang_up_signals.h"
#include "host/host_clock.h"
#include "host/host_drive.h"
#include "host/lines/line_factory.h"
#include "host/lines/line_settings.h"
#include "host/poll_waiter.h"
#include "machine/dos/dos_arena.h"
#include "machine/pc/pc.h"
#include "runtime/runtime.h"
#include "serial/com_driver.h"

namespace {

using namespace quorvel;

// The start directory as the log names it ("." when it has no name to give).
std::string CurrentDirectory() {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return ".";
  return path;
}

// Opens the lines of the machine settings, telling `notices` where a listen: binding
// listens and the run log (when there is one) why a port other than the door's has no
// UART; the one-line reason when the door's port's setting is wrong or its binding cannot
// be opened.
std::variant<host::lines::HostLines, std::string> OpenLines(int door_port, host::PollWaiter& waiter,
                                                        const machine::MonotonicClock& clock,
                                                        const app::LineSink& notices, app::HostRunLog* log) {
  const auto settings = host::lines::ReadLineSettings(app::EnvironmentSetting, door_port);
  if (const auto* error = std::get_if<host::lines::LineSettingsError>(&settings)) return error->message;
  auto opened = host::lines::OpenHostLines(std::get<host::lines::LineSettings>(settings), door_port, waiter,
                                           clock, notices);
  if (auto* error = std::get_if<host::lines::HostLinesError>(&opened)) return error->message;
  auto& lines = std::get<host::lines::HostLines>(opened);
  if (log) {
    for (const std::string& warning : lines.warnings) log->Warning(warning);
  }
  return std::move(lines);
}

// Ends a run that cannot start: the start-up failure report, then the end of the program.
[[noreturn]] void FailStartUp(rt::Runtime& runtime) {
  runtime.Control().TakeInternalFailure(
      rt::InternalFailure(rt::InternalFailureKind::RunTimeInitialization));
}

// The door program's parts, declared in the order the steps build them, so that they are
// taken down in the reverse order: the lines outlive the Pc, the sysop's lines and the log
// all that reports into them.
struct DoorRun {
  host::HostClock clock;
  std::string board = CurrentDirectory();
  rt::Text command_text;
  std::optional<app::DiagnosisOutlet> sysop;
  std::unique_ptr<app::HostRunLog> log;
  std::optional<host::PollWaiter> waiter;
  std::variant<host::lines::HostLines, std::string> opened;
  host::lines::HostLines lines;
  std::unique_ptr<app::InputEndWatch> console;
  std::unique_ptr<host::HostDrive> drive;
  int drive_error = 0;
  bool drive_reached = false;
  std::optional<machine::dos::DosArena> arena;
  std::optional<rt::Runtime> runtime;
  std::optional<machine::pc::Pc> pc;
  std::optional<app::DoorDiagnosis> diagnosis;
  std::optional<serial::ComDriver> com;
  app::RunListeners listeners;
  std::optional<door::Door> door;
  // The run's outcome for the program that started the door, when it asked for it.
  std::unique_ptr<app::DoorEventRecord> events;

  // The reason the door's line could not be opened, or nothing.
  const std::string* LineFailure() const { return std::get_if<std::string>(&opened); }
};

// The command line, and every line for the sysop: through the outlet, which keeps them off
// a caller's line, and into the run log when there is one.
void StartTheSysopsLines(DoorRun& run, int argc, char** argv) {
  run.command_text = rt::GetCommandText(
      std::span<const char* const>(argv + 1, argc > 0 ? static_cast<size_t>(argc - 1) : 0));
  app::DiagnosisOutlet& sysop = run.sysop.emplace(app::StandardErrorIsCallersLine(app::EnvironmentSetting));
  // Said before anything else, so that it comes before the fatal report on any console.
  if (!door::CommandLineSplits(run.command_text)) sysop.Say(app::kCommandLineHint);
  run.log = app::HostRunLog::Start(app::EnvironmentSetting, run.clock, argc, argv, run.board,
                                   [&sysop](std::string_view line) { sysop.Complain(line); });
  sysop.UseLog(run.log.get());
}

// The lines first: a listen: binding waits for its caller before the console takes the
// terminal (so Ctrl-C still ends the wait), and a line on standard input and output keeps
// the console off them.
void OpenTheLines(DoorRun& run) {
  host::PollWaiter& waiter = run.waiter.emplace(run.clock, host::HangUpSleepMask());
  run.opened =
      OpenLines(door::PortOfCommandLine(run.command_text), waiter, run.clock, run.sysop->Sink(), run.log.get());
  if (auto* opened_lines = std::get_if<host::lines::HostLines>(&run.opened)) run.lines = std::move(*opened_lines);
  if (run.log) run.log->WatchLineRates(run.lines);
}

void TakeTheConsole(DoorRun& run) {
  run.console = std::make_unique<app::InputEndWatch>(
      host::console::MakeHostConsole(*run.waiter, run.clock, run.lines.stdio_bound));
  // A console on the terminal owns it until it is restored at the end.
  if (!run.lines.stdio_bound && (!run.console->InputRedirected() || !run.console->OutputRedirected())) {
    run.sysop->HoldForConsole();
  }
}

// The drive, the runtime and the PC with its COM driver; the sysop's diagnosis beside them.
void BuildTheMachine(DoorRun& run) {
  run.drive = host::HostDrive::RootedAt(".");
  run.drive_error = errno;
  run.drive_reached = run.drive != nullptr;
  if (!run.drive_reached) run.drive = host::HostDrive::Unreachable();
  machine::dos::DosArena& arena = run.arena.emplace();
  rt::Runtime& runtime =
      run.runtime.emplace(rt::MachineParts{run.clock, *run.console, *run.waiter, *run.drive, arena});
  machine::pc::Pc& pc = run.pc.emplace(run.clock, *run.waiter);
  run.diagnosis.emplace(run.sysop->Sink(), run.board, app::EnvironmentSetting);
  run.com.emplace(pc, arena,
                  [&runtime](int32_t bytes, rt::Site site) { return runtime.Pool().PoolResize(bytes, site); });
  runtime.SetIdle([&pc] { pc.IdleUntilSettled(); });
  runtime.Control().SetBetweenSteps([&pc] { pc.RunBetweenSteps(); });
}

// What every way out does, in the order end_of_run.h gives.
void RegisterTheEndOfRun(DoorRun& run) {
  serial::ComDriver& com = *run.com;
  machine::pc::Pc& pc = *run.pc;
  app::DoorDiagnosis& diagnosis = *run.diagnosis;
  app::InputEndWatch& console = *run.console;
  app::DiagnosisOutlet& sysop = *run.sysop;
  app::RegisterEndOfRun(run.runtime->Control(), {
      .remove_driver = [&com] { com.RemoveForFatalExit(); },
      .finish_transmission = [&pc] { pc.FinishTransmission(); },
      .finish_diagnosis = [&diagnosis] { diagnosis.Finish(); },
      .finish_log = run.log ? run.log->EndOfRun(pc, run.lines) : rt::Control::Hook{},
      .restore_console = [&console] { console.Restore(); },
      .release_sysop_lines = [&sysop] { sysop.Release(); },
  });
}

void ListenToTheRun(DoorRun& run) {
  if (run.log) run.listeners.Add(run.log->Events(), run.log->Observer());
  run.listeners.Add(*run.diagnosis, *run.diagnosis);
  // The run's outcome for the program that started the door, when it asked for it: from
  // here on, so that a run that cannot start tells its fatal report too.
  run.events = app::DoorEventRecord::FromSetting(app::EnvironmentSetting);
  if (run.events) run.listeners.Add(*run.events, *run.events);
  run.runtime->Control().SetRunEvents(run.listeners);
}

// What kept the machine from being whole is said; a start directory out of reach ends the
// run as a start-up failure. The lines opened join the PC.
void ReportWhatFailedAndAttachTheLines(DoorRun& run) {
  if (const std::string* line_failure = run.LineFailure()) run.sysop->Say(*line_failure);
  if (!run.drive_reached) {
    run.sysop->Say(std::string("cannot reach the start directory: ") + std::strerror(run.drive_error));
    FailStartUp(*run.runtime);
  }
  run.lines.AttachTo(*run.pc);
}

[[noreturn]] void RunTheDoor(DoorRun& run) {
  door::Door& door = run.door.emplace(*run.runtime, *run.com, run.command_text);
  door.SetObserver(run.listeners);
  app::DoorDiagnosis& diagnosis = *run.diagnosis;
  diagnosis.Watch(door.State());
  run.console->OnEnd([&diagnosis] { diagnosis.LocalInputEnded(); });
  // Without the line it was wired to, the door must not take a call: it ends as on any
  // start-up failure, leaving the board the after-call command (every line is closed
  // again, so no port has a UART).
  if (run.LineFailure() != nullptr) door.StartOnIncompleteMachine();
  door.Run();
}

// A run of the door: its steps in order; it ends by the end of the program (rt::ProgramEnd).
[[noreturn]] void RunDoor(int argc, char** argv) {
  DoorRun run;
  StartTheSysopsLines(run, argc, argv);
  OpenTheLines(run);
  TakeTheConsole(run);
  BuildTheMachine(run);
  RegisterTheEndOfRun(run);
  ListenToTheRun(run);
  ReportWhatFailedAndAttachTheLines(run);
  RunTheDoor(run);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own words are answered before anything of the machine is built.
  if (const app::SelfQuery query = app::SelfQueryOf(argc, argv); query != app::SelfQuery::None) {
    return app::AnswerSelfQuery(query);
  }
  if (app::IsBoardCheck(argc, argv)) return app::RunBoardCheck(argc, argv);
  // Every signal disposition, before anything that they concern is built.
  app::EstablishDoorSignals();
  try {
    RunDoor(argc, argv);
  } catch (const quorvel::rt::ProgramEnd& end) {
    return end.status;
  }
}
