// A console that tells once when its redirected input has ended by itself: standard input
// read to its end (or a console without a keyboard), so that no local key can come any
// more. An input that ends because a hang-up signal asks the run to end is not told: the
// run is ending anyway. Everything else passes on to the wrapped console unchanged.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "host/console/console_decorator.h"
#include "host/hang_up_signals.h"

namespace quorvel::app {

class InputEndWatch final : public host::console::ConsoleDecorator {
 public:
  // Takes `console` over; it must not be null.
  explicit InputEndWatch(std::unique_ptr<host::console::HostConsole> console)
      : ConsoleDecorator(std::move(console)) {}

  // Who is told, once, at the first read that finds the input ended; replaces an earlier one.
  void OnEnd(std::function<void()> told) { told_ = std::move(told); }

  machine::InputByte ReadInputByte() override {
    const machine::InputByte input = Wrapped().ReadInputByte();
    if (input.status == machine::InputByte::Status::Exhausted && !ended_) {
      ended_ = true;
      if (told_ && !host::HangUpSignalled()) told_();
    }
    return input;
  }

 private:
  std::function<void()> told_;
  bool ended_ = false;
};

}  // namespace quorvel::app
