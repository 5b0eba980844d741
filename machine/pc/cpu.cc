#include "machine/pc/cpu.h"

namespace quorvel::machine {

void Cpu::EnableInterrupts() {
  interrupts_enabled_ = true;
  if (on_enable_) on_enable_();
}

}  // namespace quorvel::machine
