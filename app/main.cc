// The quorvel program: reads the machine's wiring settings, builds the emulated PC over
// the host's terminal, files and clock, and runs the door on it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "door/door.h"
#include "machine/dos_arena.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_drive.h"
#include "machine/host/poll_waiter.h"
#include "machine/host/stdio_console.h"
#include "machine/line_settings.h"
#include "machine/local_line.h"
#include "machine/pc.h"
#include "runtime/runtime.h"
#include "serial/com_driver.h"

namespace {

using namespace quorvel;

std::optional<std::string> FromEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return ".";
  return path;
}

// The lines wired to the four ports; they outlive the Pc.
struct Lines {
  std::array<std::unique_ptr<machine::SerialLine>, machine::kSerialPortCount> ports;

  void AttachTo(machine::Pc& pc, const machine::LineSettings& settings) {
    for (int i = 0; i < machine::kSerialPortCount; ++i) {
      if (settings.ports[i] == machine::LineBinding::Local) {
        ports[i] = std::make_unique<machine::LocalLine>();
        pc.AttachUart(i + 1, *ports[i]);
      }
    }
  }
};

// Ends a run that cannot start: the start-up failure report, then the end of the program.
[[noreturn]] void FailStartUp(rt::Runtime& runtime) {
  runtime.Control().TakeInternalFailure(
      rt::InternalFailure(rt::InternalFailureKind::RunTimeInitialization));
}

int RunDoor(int argc, char** argv) {
  machine::HostClock clock;
  machine::PollWaiter waiter(clock);
  machine::StdioConsole console(waiter, clock);
  std::unique_ptr<machine::HostDrive> drive = machine::HostDrive::RootedAt(CurrentDirectory());
  machine::DosArena arena;
  rt::Runtime runtime({clock, console, waiter, *drive, arena});
  runtime.Control().AtEnd([&console] { console.Restore(); });

  const rt::Text command_text =
      rt::GetCommandText(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));

  Lines lines;
  machine::Pc pc(clock, waiter);
  serial::ComDriver com(pc, arena, [&runtime](int32_t bytes, rt::Site site) {
    return runtime.Pool().PoolResize(bytes, site);
  });
  runtime.SetIdle([&pc] { pc.IdleUntilSettled(); });
  // The fatal report ends the program without passing through ComClose: the driver must
  // not stay installed then.
  runtime.Control().AtEnd([&com] { com.RemoveForFatalExit(); });

  const auto settings = machine::ReadLineSettings(FromEnvironment);
  if (const auto* error = std::get_if<machine::LineSettingsError>(&settings)) {
    std::fprintf(stderr, "quorvel: %s\n", error->message.c_str());
    FailStartUp(runtime);
  }
  lines.AttachTo(pc, std::get<machine::LineSettings>(settings));

  door::Door door(runtime, com, command_text);
  door.Run();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunDoor(argc, argv);
  } catch (const quorvel::rt::ProgramEnd& end) {
    return end.status;
  }
}
