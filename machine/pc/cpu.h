// The processor's maskable-interrupt flag (IF), the one piece of the CPU the program's
// code touches directly: CLI, STI and the flag save/restore of interrupt entry and IRET.
#pragma once

#include <functional>

namespace quorvel::machine {

class Cpu {
 public:
  // CLI: no maskable interrupt is taken until the flag is set again.
  void DisableInterrupts() { interrupts_enabled_ = false; }
  // STI: sets the flag; then the enable hook runs, so a request that waited for the flag is
  // taken at once (the Pc delivers interrupts there).
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interrupts_enabled_; }

  // Sets the flag without running the enable hook: what the processor does itself when it
  // enters a handler (flag cleared) and when IRET pops the saved flags.
  void LoadInterruptFlag(bool enabled) { interrupts_enabled_ = enabled; }

  void SetOnEnable(std::function<void()> hook) { on_enable_ = std::move(hook); }

 private:
  // A program starts with interrupts enabled.
  bool interrupts_enabled_ = true;
  std::function<void()> on_enable_;
};

}  // namespace quorvel::machine
