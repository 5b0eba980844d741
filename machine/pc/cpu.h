// The processor's maskable-interrupt flag (IF), the one piece of the CPU the program's
// code touches directly: CLI, STI and the flag save/restore of interrupt entry and IRET.
#pragma once

#include "machine/pc/hook.h"

namespace quorvel::machine::pc {

class Cpu {
 public:
  Cpu() = default;
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // CLI: no maskable interrupt is taken until the flag is set again.
  void DisableInterrupts() { interrupts_enabled_ = false; }
  // STI: sets the flag; then the enable hook runs, so a request that waited for the flag is
  // taken at once (the Pc delivers interrupts there).
  void EnableInterrupts() {
    interrupts_enabled_ = true;
    on_enable_();
  }
  bool InterruptsEnabled() const { return interrupts_enabled_; }

  // Sets the flag without running the enable hook: what the processor does itself when it
  // enters a handler (flag cleared) and when IRET pops the saved flags.
  void LoadInterruptFlag(bool enabled) { interrupts_enabled_ = enabled; }

  // Replaces what runs after each STI; a hook with no function runs nothing.
  void SetOnEnable(Hook<> hook) { on_enable_ = hook; }

 private:
  // A program starts with interrupts enabled.
  bool interrupts_enabled_ = true;
  Hook<> on_enable_;
};

}  // namespace quorvel::machine::pc
