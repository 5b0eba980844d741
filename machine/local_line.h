// A line with no caller behind it, for running the door on the local console alone: the
// "modem" reports carrier (and CTS, DSR) present, takes every byte sent and drops it,
// never delivers anything, and remembers how DTR and RTS were last driven.
#pragma once

#include "machine/serial_line.h"

namespace quorvel::machine {

class LocalLine final : public SerialLine {
 public:
  bool ReadyForByte() const override { return true; }
  void SendByte(uint8_t /*byte*/) override {}
  void SetModemOutputs(ModemOutputs outputs) override { outputs_ = outputs; }
  std::optional<uint8_t> TakeByte() override { return std::nullopt; }
  ModemInputs ReadModemInputs() const override;

  // For tests: DTR and RTS as last driven.
  ModemOutputs Outputs() const { return outputs_; }

 private:
  ModemOutputs outputs_;
};

}  // namespace quorvel::machine
