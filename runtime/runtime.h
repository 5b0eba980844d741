// The door's runtime: one object per run holding the control mechanics, the file
// channels, the local console and the memory pool, built over the machine's parts.
#pragma once

#include <functional>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos/dos_arena.h"
#include "machine/dos/dos_drive.h"
#include "machine/waiter.h"
#include "runtime/console_ops.h"
#include "runtime/control.h"
#include "runtime/file_channels.h"
#include "runtime/pool.h"

namespace quorvel::rt {

// The machine parts the runtime is built over; they outlive it.
struct MachineParts {
  machine::MonotonicClock& clock;
  machine::Console& console;
  machine::Waiter& waiter;
  machine::dos::DosDrive& drive;
  machine::dos::DosArena& arena;
};

class Runtime {
 public:
  explicit Runtime(MachineParts parts);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  rt::Control& Control() { return control_; }
  FileChannels& Files() { return files_; }
  LocalConsole& Console() { return console_; }
  MemoryPool& Pool() { return pool_; }
  const machine::MonotonicClock& Clock() const { return parts_.clock; }

  // What a busy wait does between its looks: lets the machine move line bytes and deliver
  // interrupts. Set by whoever builds the machine; nothing by default.
  void SetIdle(std::function<void()> idle) { idle_ = std::move(idle); }
  void Idle() {
    if (idle_) idle_();
  }

  // Sleeps until input may have come or the clock reaches `deadline`, then idles once.
  void SleepUntil(machine::Nanos deadline) {
    parts_.waiter.SleepUntil(deadline);
    Idle();
  }

 private:
  MachineParts parts_;
  rt::Control control_;
  FileChannels files_;
  LocalConsole console_;
  MemoryPool pool_;
  std::function<void()> idle_;
};

inline Runtime::Runtime(MachineParts parts)
    : parts_(parts),
      control_(parts.clock, parts.console, parts.waiter),
      files_(parts.drive),
      console_(parts.console, parts.waiter, parts.clock),
      pool_(parts.arena) {
  control_.SetCloseAllFiles([this](Site site) { files_.CloseAllFiles(site); });
}

}  // namespace quorvel::rt
