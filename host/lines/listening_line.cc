/*
 * Stands in for a caller who has not come yet. The waiter's callback runs TakeCaller, which swaps
 * the listening socket for a SocketLine, and from then on each SerialLine call is passed to that
 * line.
 */
#include "host/lines/listening_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/lines/caller_wait.h"

namespace quorvel::host::lines {

ListeningLine::ListeningLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int listener,
                             std::optional<TelnetRole> telnet)
    : waiter_(waiter), clock_(clock), listener_(listener), telnet_(telnet) {
  // A caller who goes away between the wake and the accept must not block the door.
  fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
  // The callback holds `this`, so the watch must be gone before the object is; the destructor sees
  // to it through StopListening.
  waiter_.Watch(listener_, POLLIN, [this](short) { TakeCaller(); });
}

ListeningLine::~ListeningLine() {
  caller_.reset();
  StopListening();
}

void ListeningLine::TakeCaller() {
  const int caller = TakeWaitingCaller(listener_);
  if (caller < 0) return;  // gone before being taken: keep listening
  StopListening();
  caller_ = std::make_unique<SocketLine>(waiter_, clock_, caller, telnet_);
  // The modem outputs may have been driven long before anyone called, so the last ones are
  // replayed to the new line, which would otherwise not know them.
  if (outputs_) caller_->SetModemOutputs(*outputs_);
}

void ListeningLine::StopListening() {
  // Makes a second call harmless: the destructor calls this even when TakeCaller already has.
  if (listener_ < 0) return;
  // Unwatched before closing, since the number of a closed descriptor can be given to a new one.
  waiter_.Unwatch(listener_);
  close(listener_);
  listener_ = -1;
}

// Without a caller the line is ready, so sending goes on and SendByte drops the byte.
bool ListeningLine::ReadyForByte() const { return !caller_ || caller_->ReadyForByte(); }

void ListeningLine::SendByte(uint8_t byte) {
  if (caller_) caller_->SendByte(byte);
}

void ListeningLine::SetModemOutputs(machine::ModemOutputs outputs) {
  outputs_ = outputs;
  if (caller_) caller_->SetModemOutputs(outputs);
}

void ListeningLine::Flush() {
  if (caller_) caller_->Flush();
}

std::optional<uint8_t> ListeningLine::TakeByte() {
  return caller_ ? caller_->TakeByte() : std::nullopt;
}

std::optional<TelnetAnomalies> ListeningLine::TelnetAnomaliesAtClose() const {
  return caller_ ? caller_->TelnetAnomaliesAtClose() : std::nullopt;
}

void ListeningLine::DropWaitingInput() {
  if (caller_) caller_->DropWaitingInput();
}

machine::ModemInputs ListeningLine::ReadModemInputs() const {
  if (caller_) return caller_->ReadModemInputs();
  machine::ModemInputs in;
  in.clear_to_send = true;
  in.data_set_ready = true;
  return in;
}

}  // namespace quorvel::host::lines
