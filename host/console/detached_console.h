// The local console when the caller is on standard input and output (a board that runs the
// door on a pseudo-terminal or a socket): nothing meant for the local screen may reach the
// caller, and nothing the caller types is a local key. The screen model is kept, as a PC
// keeps its display with no monitor attached, but shown nowhere; the keyboard is absent,
// which the door sees as standard input redirected from an empty device, so that no key
// wait holds the run up.
#pragma once

#include "host/console/host_console.h"
#include "machine/dos/screen_model.h"
#include "machine/dos/teletype.h"

namespace quorvel::host::console {

class DetachedConsole final : public HostConsole {
 public:
  // Changes nothing in the process: standard input and output belong to the caller's line.
  void Restore() override {}
  bool KeyboardEnded() const override { return false; }

  bool OutputRedirected() const override { return false; }
  bool InputRedirected() const override { return true; }
  machine::dos::ScreenModel& Screen() override { return screen_; }
  void Present() override {}
  // Into the screen model, as console output lands on the display.
  void WriteStandardOutput(std::string_view bytes) override { machine::dos::WriteTeletype(screen_, bytes); }
  std::optional<machine::Key> TakeKey() override { return std::nullopt; }
  void DiscardKeys() override {}
  machine::InputByte ReadInputByte() override { return machine::InputByte{machine::InputByte::Status::Exhausted, 0}; }

 private:
  machine::dos::ScreenModel screen_;
};

}  // namespace quorvel::host::console
