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

int RunDoor(int argc, char** argv) {
  host::HostClock clock;
  const std::string board = CurrentDirectory();
  const rt::Text command_text =
      rt::GetCommandText(
      std::span<const char* const>(argv + 1, argc > 0 ? static_cast<size_t>(argc - 1) : 0));
  // Every line for the sysop goes through the outlet, which keeps them off a caller's line.
  app::DiagnosisOutlet sysop(app::StandardErrorIsCallersLine(app::EnvironmentSetting));
  // Said before anything else, so that it comes before the fatal report on any console.
  if (!door::CommandLineSplits(command_text)) sysop.Say(app::kCommandLineHint);
  const std::unique_ptr<app::HostRunLog> log = app::HostRunLog::Start(
      app::EnvironmentSetting, clock, argc, argv, board, [&sysop](std::string_view line) { sysop.Complain(line); });
  sysop.UseLog(log.get());
  host::PollWaiter waiter(clock, host::HangUpSleepMask());
  // The lines first: a listen: binding waits for its caller before the console takes the
  // terminal (so Ctrl-C still ends the wait), and a line on standard input and output
  // keeps the console off them. The lines outlive the Pc.
  auto opened = OpenLines(door::PortOfCommandLine(command_text), waiter, clock, sysop.Sink(), log.get());
  host::lines::HostLines lines;
  if (auto* opened_lines = std::get_if<host::lines::HostLines>(&opened)) lines = std::move(*opened_lines);
  if (log) log->WatchLineRates(lines);
  const auto console = std::make_unique<app::InputEndWatch>(
      host::console::MakeHostConsole(waiter, clock, lines.stdio_bound));
  // A console on the terminal owns it until it is restored at the end.
  if (!lines.stdio_bound && (!console->InputRedirected() || !console->OutputRedirected())) sysop.HoldForConsole();
  std::unique_ptr<host::HostDrive> drive = host::HostDrive::RootedAt(".");
  const int drive_error = errno;
  const bool drive_reached = drive != nullptr;
  if (!drive_reached) drive = host::HostDrive::Unreachable();
  machine::dos::DosArena arena;
  rt::Runtime runtime({clock, *console, waiter, *drive, arena});

  machine::pc::Pc pc(clock, waiter);
  app::DoorDiagnosis diagnosis(sysop.Sink(), board, app::EnvironmentSetting);
  serial::ComDriver com(pc, arena, [&runtime](int32_t bytes, rt::Site site) {
    return runtime.Pool().PoolResize(bytes, site);
  });
  runtime.SetIdle([&pc] { pc.IdleUntilSettled(); });
  runtime.Control().SetBetweenSteps([&pc] { pc.RunBetweenSteps(); });
  // What every way out does, in the order end_of_run.h gives.
  app::RegisterEndOfRun(runtime.Control(), {
      .remove_driver = [&com] { com.RemoveForFatalExit(); },
      .finish_transmission = [&pc] { pc.FinishTransmission(); },
      .finish_diagnosis = [&diagnosis] { diagnosis.Finish(); },
      .finish_log = log ? log->EndOfRun(pc, lines) : rt::Control::Hook{},
      .restore_console = [&console] { console->Restore(); },
      .release_sysop_lines = [&sysop] { sysop.Release(); },
  });

  app::RunListeners listeners;
  if (log) listeners.Add(log->Events(), log->Observer());
  listeners.Add(diagnosis, diagnosis);
  runtime.Control().SetRunEvents(listeners);

  // The run's outcome for the program that started the door, when it asked for it: from
  // here on, so that a run that cannot start tells its fatal report too.
  const std::unique_ptr<app::DoorEventRecord> events = app::DoorEventRecord::FromSetting(app::EnvironmentSetting);
  if (events) listeners.Add(*events, *events);

  const auto* line_failure = std::get_if<std::string>(&opened);
  if (line_failure) sysop.Say(*line_failure);
  if (!drive_reached) {
    sysop.Say(std::string("cannot reach the start directory: ") + std::strerror(drive_error));
    FailStartUp(runtime);
  }
  lines.AttachTo(pc);

  door::Door door(runtime, com, command_text);
  door.SetObserver(listeners);
  diagnosis.Watch(door.State());
  console->OnEnd([&diagnosis] { diagnosis.LocalInputEnded(); });
  // Without the line it was wired to, the door must not take a call: it ends as on any
  // start-up failure, leaving the board the after-call command (every line is closed
  // again, so no port has a UART).
  if (line_failure) door.StartOnIncompleteMachine();
  door.Run();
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
    return RunDoor(argc, argv);
  } catch (const quorvel::rt::ProgramEnd& end) {
    return end.status;
  }
}
