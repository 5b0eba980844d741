/*
 * Models the far end of a serial line: a queue of timed arrivals, a list of carrier changes and a
 * record of what was sent. A byte is handed out once the clock reaches its time, but a scripted
 * carrier change shows only after Looked has been called at or after its time. Dropping DTR after
 * it was raised sets a flag that nothing here clears, and sending, receiving, carrier and events
 * all obey it.
 */
#include "sim/simulated_line.h"

#include <algorithm>

namespace quorvel::sim {

SimulatedLine::SimulatedLine(const machine::MonotonicClock* clock) : clock_(clock) {}

void SimulatedLine::Arrive(std::string_view bytes) {
  // Without a clock Now() is the largest time, so bytes stamped with the smallest are due at once.
  ArriveAt(clock_ != nullptr ? clock_->Now() : machine::Nanos::min(), bytes);
}

void SimulatedLine::ArriveAt(machine::Nanos when, std::string_view bytes) {
  // Arrivals stay in order: a byte never overtakes one queued before it.
  if (!arrivals_.empty()) when = std::max(when, arrivals_.back().when);
  // With a byte queued for 50, bytes scripted for 20 are stamped 50 too, so the front of the queue
  // is the earliest arrival.
  for (char c : bytes) arrivals_.push_back(Arrival{when, static_cast<uint8_t>(c)});
}

void SimulatedLine::SetCarrier(bool present) {
  carrier_changes_.clear();
  carrier_ = present;
}

void SimulatedLine::SetCarrierAt(machine::Nanos when, bool present) {
  carrier_changes_.push_back(CarrierChange{when, present});
}

void SimulatedLine::SetOtherInputs(bool clear_to_send, bool data_set_ready,
                                   bool ring_indicator) {
  others_.clear_to_send = clear_to_send;
  others_.data_set_ready = data_set_ready;
  others_.ring_indicator = ring_indicator;
}

void SimulatedLine::SendByte(uint8_t byte) {
  if (!hung_up_) sent_.push_back(static_cast<char>(byte));
}

void SimulatedLine::SetModemOutputs(machine::ModemOutputs outputs) {
  output_history_.push_back(outputs);
  if (outputs.data_terminal_ready) {
    // DTR low at attach is no hang-up; only a drop after this flag is set counts.
    terminal_ready_seen_ = true;
  } else if (terminal_ready_seen_) {
    hung_up_ = true;
  }
}

machine::ModemOutputs SimulatedLine::Outputs() const {
  return output_history_.empty() ? machine::ModemOutputs{} : output_history_.back();
}

void SimulatedLine::SetLineParameters(uint16_t divisor, uint8_t line_control) {
  divisor_ = divisor;
  line_control_ = line_control;
}

std::optional<uint8_t> SimulatedLine::TakeByte() {
  if (hung_up_ || arrivals_.empty() || arrivals_.front().when > Now()) return std::nullopt;
  const uint8_t byte = arrivals_.front().byte;
  arrivals_.pop_front();
  return byte;
}

void SimulatedLine::DropWaitingInput() {
  while (!arrivals_.empty() && arrivals_.front().when <= Now()) arrivals_.pop_front();
}

machine::ModemInputs SimulatedLine::ReadModemInputs() const {
  machine::ModemInputs in = others_;
  in.carrier_detect = carrier_ && !hung_up_;
  if (hung_up_) return in;
  // The latest scripted change already looked at wins.
  const machine::Nanos known_until = clock_ != nullptr ? std::min(looked_until_, Now()) : Now();
  machine::Nanos latest = machine::Nanos::min();
  for (const CarrierChange& change : carrier_changes_) {
    // Changes may be scripted out of time order, so all are scanned. Of equal times the one
    // scripted last wins, hence >=.
    if (change.when <= known_until && change.when >= latest) {
      latest = change.when;
      in.carrier_detect = change.present;
    }
  }
  return in;
}

std::optional<machine::Nanos> SimulatedLine::NextEventTime() const {
  // Only what lies ahead: bytes that have arrived but wait for room in the UART are no
  // event (the UART takes them at its next idle point, or never while it is full).
  std::optional<machine::Nanos> next;
  if (hung_up_) return next;
  const machine::Nanos now = Now();
  if (clock_ != nullptr) {
    for (const CarrierChange& change : carrier_changes_) {
      // Answering "now" ends a wait at once, and the Looked call after it moves looked_until_ on,
      // so the change is reported once only.
      if (change.when <= now && change.when > looked_until_) return now;  // not yet learned
    }
  }
  for (const Arrival& arrival : arrivals_) {
    if (arrival.when > now) {
      next = arrival.when;
      break;
    }
  }
  // Unlike arrivals, these are not sorted, so the scan cannot stop at the first one ahead.
  for (const CarrierChange& change : carrier_changes_) {
    if (change.when > now && (!next || change.when < *next)) next = change.when;
  }
  return next;
}

}  // namespace quorvel::sim
