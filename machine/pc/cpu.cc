/*
 * Wraps a std::function as the hook run after STI; an empty one, which would throw when called,
 * becomes a do-nothing hook.
 */
#include "machine/pc/cpu.h"

namespace quorvel::machine::pc {

void Cpu::SetOnEnable(std::function<void()> hook) {
  if (!hook) {
    SetOnEnable(EnableHook{});
    return;
  }
  on_enable_function_ = std::move(hook);
  on_enable_ = EnableHook{[](void* context) { (*static_cast<std::function<void()>*>(context))(); },
                          &on_enable_function_};
}

}  // namespace quorvel::machine::pc
