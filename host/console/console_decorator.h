// The base of a console that wraps another: every call passes on to the wrapped console,
// so a decorator overrides only what it adds to.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/console/host_console.h"
#include "machine/console.h"
#include "machine/dos/screen_model.h"

namespace quorvel::host::console {

class ConsoleDecorator : public HostConsole {
 public:
  // Takes `console` over; it must not be null.
  explicit ConsoleDecorator(std::unique_ptr<HostConsole> console) : console_(std::move(console)) {}

  void Restore() override { console_->Restore(); }
  bool KeyboardEnded() const override { return console_->KeyboardEnded(); }

  bool OutputRedirected() const override { return console_->OutputRedirected(); }
  bool InputRedirected() const override { return console_->InputRedirected(); }
  machine::dos::ScreenModel& Screen() override { return console_->Screen(); }
  void Present() override { console_->Present(); }
  void WriteStandardOutput(std::string_view bytes) override { console_->WriteStandardOutput(bytes); }
  std::optional<machine::Key> TakeKey() override { return console_->TakeKey(); }
  void DiscardKeys() override { console_->DiscardKeys(); }
  machine::InputByte ReadInputByte() override { return console_->ReadInputByte(); }

 protected:
  HostConsole& Wrapped() { return *console_; }
  const HostConsole& Wrapped() const { return *console_; }

 private:
  const std::unique_ptr<HostConsole> console_;
};

}  // namespace quorvel::host::console
