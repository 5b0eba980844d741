// The processor's maskable-interrupt flag (IF), the one piece of the CPU the program's
// code touches directly: CLI, STI and the flag save/restore of interrupt entry and IRET.
#pragma once

#include <functional>

namespace quorvel::machine::pc {

class Cpu {
 public:
  // What runs after each STI (the Pc delivers interrupts there): a plain function and the
  // object it works on, as it runs on every enable; the std::function form (tests) is
  // carried by it.
  struct EnableHook {
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
  };

  Cpu() = default;
  // Not copied: the hook may point into the Cpu itself.
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // CLI: no maskable interrupt is taken until the flag is set again.
  void DisableInterrupts() { interrupts_enabled_ = false; }
  // STI: sets the flag; then the enable hook runs, so a request that waited for the flag is
  // taken at once (the Pc delivers interrupts there).
  void EnableInterrupts() {
    interrupts_enabled_ = true;
    if (on_enable_.run != nullptr) on_enable_.run(on_enable_.context);
  }
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  // The flag itself, for a test made after every port access (see AfterAccessHook).
  const bool* InterruptFlag() const { return &interrupts_enabled_; }

  // Sets the flag without running the enable hook: what the processor does itself when it
  // enters a handler (flag cleared) and when IRET pops the saved flags.
  void LoadInterruptFlag(bool enabled) { interrupts_enabled_ = enabled; }

  void SetOnEnable(EnableHook hook) {
    on_enable_ = hook;
    on_enable_function_ = nullptr;
  }
  void SetOnEnable(std::function<void()> hook);

 private:
  // A program starts with interrupts enabled.
  bool interrupts_enabled_ = true;
  EnableHook on_enable_;
  std::function<void()> on_enable_function_;
};

}  // namespace quorvel::machine::pc
