// A scripted line for tests: bytes to arrive (now or at a given time of the fake clock),
// carrier set or changed at a given time, a record of everything sent and of every change
// of DTR/RTS, and a switch that makes the line stop taking bytes. As an event source it
// tells a simulated waiter when the next scripted arrival or carrier change falls due.
//
// Like every real line it hangs up when DTR drops after having been raised: carrier is
// lost for good, what is sent from then on is dropped and nothing more arrives. And like
// them it drops what has arrived when the UART's received-data interrupt is switched on.
// A carrier change scripted for a time is learned, as a host line learns of a hang-up
// from poll(2), only when a waiter has looked (woken or looked) at or after that time;
// SetCarrier is known at once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "machine/clock.h"
#include "machine/event_source.h"
#include "machine/serial_line.h"

namespace quorvel::sim {

class SimulatedLine final : public machine::SerialLine, public machine::EventSource {
 public:
  // Without a clock every scripted time counts as already reached.
  explicit SimulatedLine(const machine::MonotonicClock* clock = nullptr);

  // Bytes that arrive now, or at monotonic time `when`, after those queued before.
  void Arrive(std::string_view bytes);
  void ArriveAt(machine::Nanos when, std::string_view bytes);
  // Bytes queued and not yet taken by the UART (arrived or still to arrive).
  std::size_t PendingBytes() const { return arrivals_.size(); }

  // Carrier detect from now on (dropping every scheduled change), or from monotonic time
  // `when` on. Carrier starts present.
  void SetCarrier(bool present);
  void SetCarrierAt(machine::Nanos when, bool present);
  // The other modem inputs (carrier is kept as scripted).
  void SetOtherInputs(bool clear_to_send, bool data_set_ready, bool ring_indicator);

  // While not ready the line takes no byte from the transmitter.
  void SetReady(bool ready) { ready_ = ready; }

  // True once DTR dropped after having been raised.
  bool HungUp() const { return hung_up_; }

  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  // Every DTR/RTS state the UART drove, in order, the one at attach first.
  const std::vector<machine::ModemOutputs>& OutputHistory() const { return output_history_; }
  machine::ModemOutputs Outputs() const;
  uint16_t Divisor() const { return divisor_; }
  uint8_t LineControl() const { return line_control_; }
  int FlushCount() const { return flushes_; }

  bool ReadyForByte() const override { return ready_; }
  void SendByte(uint8_t byte) override;
  void SetModemOutputs(machine::ModemOutputs outputs) override;
  void SetLineParameters(uint16_t divisor, uint8_t line_control) override;
  void Flush() override { ++flushes_; }
  std::optional<uint8_t> TakeByte() override;
  // Drops the bytes that have arrived by now; those scripted for later still come.
  void DropWaitingInput() override;
  machine::ModemInputs ReadModemInputs() const override;

  // The earliest scripted arrival or carrier change still ahead of the clock; now when a
  // carrier change has come that no waiter has looked at yet.
  std::optional<machine::Nanos> NextEventTime() const override;
  // Scripted carrier changes up to now are known from here on.
  void Looked() override { looked_until_ = Now(); }

 private:
  struct Arrival {
    machine::Nanos when;
    uint8_t byte;
  };
  struct CarrierChange {
    machine::Nanos when;
    bool present;
  };
  machine::Nanos Now() const { return clock_ != nullptr ? clock_->Now() : machine::Nanos::max(); }

  const machine::MonotonicClock* clock_;
  std::deque<Arrival> arrivals_;
  std::vector<CarrierChange> carrier_changes_;  // in the order scripted
  bool carrier_ = true;  // before any scripted change
  machine::ModemInputs others_{.clear_to_send = true, .data_set_ready = true};
  bool ready_ = true;
  bool terminal_ready_seen_ = false;  // DTR raised at some time while attached
  bool hung_up_ = false;
  machine::Nanos looked_until_ = machine::Nanos::min();
  std::string sent_;
  std::vector<machine::ModemOutputs> output_history_;
  uint16_t divisor_ = 0;
  uint8_t line_control_ = 0;
  int flushes_ = 0;
};

}  // namespace quorvel::sim
