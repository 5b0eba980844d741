// A std::function behind the machine's plain hooks (machine::pc::Hook), for tests that
// watch an interrupt output or an STI with a lambda. The machine itself wires only plain
// functions; this keeps the std::function forms out of it.
#pragma once

#include <functional>
#include <utility>

#include "machine/pc/hook.h"

namespace quorvel::testing {

template <typename... Args>
class FunctionHook {
 public:
  explicit FunctionHook(std::function<void(Args...)> function) : function_(std::move(function)) {}
  // Not copied or moved: the hooks it gave out point at it.
  FunctionHook(const FunctionHook&) = delete;
  FunctionHook& operator=(const FunctionHook&) = delete;

  // A hook that calls the function; valid while this object lives.
  machine::pc::Hook<Args...> hook() { return {&Call, this}; }

 private:
  static void Call(void* self, Args... args) { static_cast<FunctionHook*>(self)->function_(args...); }

  std::function<void(Args...)> function_;
};

}  // namespace quorvel::testing
