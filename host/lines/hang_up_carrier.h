// The carrier rule of the hang-up signals, for every line the factory binds: from SIGHUP or
// SIGTERM on, the line reports no carrier, so the door ends through its own carrier-loss
// path whatever the line is. Everything else, the bytes included, passes to the bound line
// unchanged.
#pragma once

#include <memory>

#include "machine/serial_line.h"

namespace quorvel::host::lines {

class HangUpCarrier final : public machine::SerialLine {
 public:
  explicit HangUpCarrier(std::unique_ptr<machine::SerialLine> line) : line_(std::move(line)) {}

  bool ReadyForByte() const override { return line_->ReadyForByte(); }
  void SendByte(uint8_t byte) override { line_->SendByte(byte); }
  void SetModemOutputs(machine::ModemOutputs outputs) override { line_->SetModemOutputs(outputs); }
  void SetLineParameters(uint16_t divisor, uint8_t line_control) override {
    line_->SetLineParameters(divisor, line_control);
  }
  void Flush() override { line_->Flush(); }
  std::optional<uint8_t> TakeByte() override { return line_->TakeByte(); }
  void DropWaitingInput() override { line_->DropWaitingInput(); }
  machine::ModemInputs ReadModemInputs() const override;

 private:
  std::unique_ptr<machine::SerialLine> line_;
};

}  // namespace quorvel::host::lines
