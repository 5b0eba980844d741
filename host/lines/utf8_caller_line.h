// The rule for a caller on a UTF-8 terminal, a decorator of the line its binding opened
// (",utf8"): what the UART transmits, a byte of the PC character set, goes to the line as the
// UTF-8 form of its glyph (control bytes as they are), and what the caller types reaches
// the UART as the CP437 byte of each character (see utf8_cp437.h; a character without one
// is dropped and counted). The UART, its driver and the door see only CP437 bytes, so every
// port access and every byte of the door is what it is on any other line. Everything else
// (modem lines, framing, the idle points) passes to the bound line unchanged.
#pragma once

#include <memory>
#include <string>

#include "host/lines/utf8_cp437.h"
#include "machine/serial_line.h"

namespace quorvel::host::lines {

class Utf8CallerLine final : public machine::SerialLine {
 public:
  explicit Utf8CallerLine(std::unique_ptr<machine::SerialLine> line) : line_(std::move(line)) {}

  bool ReadyForByte() const override { return line_->ReadyForByte(); }
  void SendByte(uint8_t byte) override;
  void SetModemOutputs(machine::ModemOutputs outputs) override { line_->SetModemOutputs(outputs); }
  void SetLineParameters(uint16_t divisor, uint8_t line_control) override {
    line_->SetLineParameters(divisor, line_control);
  }
  void Flush() override { line_->Flush(); }
  // Takes the line's bytes until they complete a character with a CP437 byte, or until it
  // has none; a character cut across reads waits for the rest.
  std::optional<uint8_t> TakeByte() override;
  // The line drops what waits, and a character begun among it is forgotten too.
  void DropWaitingInput() override;
  machine::ModemInputs ReadModemInputs() const override { return line_->ReadModemInputs(); }

  // The caller's characters dropped so far (without a CP437 form, or malformed).
  uint64_t DroppedCharacters() const { return from_caller_.Dropped(); }

 private:
  std::unique_ptr<machine::SerialLine> line_;
  Utf8ToCp437 from_caller_;
  std::string glyph_;  // one byte's UTF-8 form, reused
};

}  // namespace quorvel::host::lines
