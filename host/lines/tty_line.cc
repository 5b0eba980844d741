/*
 * Runs a serial device or terminal as a stream line: it opens the device in raw form, carries the
 * UART's rate, framing, break, DTR and RTS over to it, and puts the found settings back before
 * closing. Whether the device answered TIOCMGET at opening decides its behaviour from then on:
 * with modem lines a DTR drop is a timed pulse, without them it closes the descriptor for good.
 * After that fd_ is -1, which the later steps check before touching the device.
 */
#include "host/lines/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/lines/quoted_text.h"
#include "host/lines/tty_framing.h"
#include "machine/pc/uart8250_registers.h"

namespace quorvel::host::lines {
namespace {

// While waiting for the device to send its queue, it is looked at this often.
constexpr int kOutputQueueLookMilliseconds = 10;

// The reason of a device that cannot be opened, as errno tells it.
std::string CannotOpen(const std::string& path) { return "cannot open " + Quoted(path) + ": " + strerror(errno); }

}  // namespace

// Looks without opening, so the device is left undisturbed. A pass is no promise: Open can still
// fail and gives its own reason.
std::optional<std::string> TtyLine::Unreachable(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || access(path.c_str(), R_OK | W_OK) != 0) return CannotOpen(path);
  if (!S_ISCHR(status.st_mode)) return Quoted(path) + " is not a serial device or terminal";
  return std::nullopt;
}

std::variant<std::unique_ptr<TtyLine>, std::string> TtyLine::Open(const std::string& path,
                                                                  PollWaiter& waiter,
                                                                  const machine::MonotonicClock& clock) {
  // O_NONBLOCK keeps the open from waiting for carrier and later reads and writes from stalling;
  // O_NOCTTY keeps the device from becoming the process's controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return CannotOpen(path);
  auto taken = HeldTerminal::Take(fd);
  if (const auto* refusal = std::get_if<TerminalRefusal>(&taken)) {
    const std::string reason =
        refusal->reason == TerminalRefusal::Reason::NoRoom
            ? "cannot set up " + Quoted(path) + ": too many terminals to give back at the end"
            : Quoted(path) + " is not a serial device or terminal: " + strerror(refusal->error);
    close(fd);
    return reason;
  }
  HeldTerminal terminal = std::move(std::get<HeldTerminal>(taken));
  const termios modes = RawForm(terminal.Found(), RawFlavour::ModemLine);
  if (!terminal.Set(modes)) {
    // The reason is put together before the cleanup, since close can overwrite errno.
    const std::string reason = "cannot set up " + Quoted(path) + ": " + strerror(errno);
    terminal.Forget();
    close(fd);
    return reason;
  }
  int bits = 0;
  std::optional<int> modem_bits;
  // A pseudo-terminal, for one, refuses this request; modem_bits then stays empty and the line
  // counts as having no modem lines.
  if (ioctl(fd, TIOCMGET, &bits) == 0) modem_bits = bits;
  return std::unique_ptr<TtyLine>(new TtyLine(waiter, clock, std::move(terminal), modes, modem_bits));
}

// The descriptor has to be read from `terminal` before the move empties it into terminal_. Members
// initialise in declaration order, so fd_ must stay declared ahead of terminal_.
TtyLine::TtyLine(PollWaiter& waiter, const machine::MonotonicClock& clock, HeldTerminal terminal,
                 const termios& modes, std::optional<int> modem_bits)
    : StreamLine(waiter, clock, terminal.fd(), terminal.fd()),
      fd_(terminal.fd()),
      terminal_(std::move(terminal)),
      modes_(modes),
      has_modem_lines_(modem_bits.has_value()) {
  // The rate the device runs at, as its driver reads it back: the settings name none that
  // lies between the standard speeds (a board may leave its line at 14400).
  rate_divisor_ = DivisorOf(terminal_.Rate());
  // A device at rate 0 gives divisor 0, and setup_ then keeps the divisor it already had.
  if (rate_divisor_ != 0) setup_.divisor = rate_divisor_;
  setup_.line_control = LineControlOf(modes);
  if (modem_bits) {
    setup_.modem_control =
        static_cast<uint8_t>(((*modem_bits & TIOCM_DTR) ? machine::pc::mcr::kDataTerminalReady : 0) |
                             ((*modem_bits & TIOCM_RTS) ? machine::pc::mcr::kRequestToSend : 0));
    modem_bits_ = *modem_bits;
    modem_read_at_ = clock.Now();
  } else {
    setup_.modem_control = machine::pc::mcr::kDataTerminalReady | machine::pc::mcr::kRequestToSend;
  }
  // These match setup_, so a first SetLineParameters call with the same values leaves the device
  // alone.
  divisor_ = setup_.divisor;
  line_control_ = setup_.line_control;
  Start();
}

// A DTR raise still put off is waited for and carried out here, as no later Flush will do it.
// After CloseDescriptor fd_ is -1 and the device is not touched again.
TtyLine::~TtyLine() {
  Shutdown();
  if (dtr_raise_due_ && fd_ >= 0) {
    const machine::Nanos wait = *dtr_raise_due_ - clock().Now();
    if (wait > machine::Nanos::zero()) {
      // Rounded up because poll counts whole milliseconds: 2.3 ms left waits 3, so the hold is not
      // cut short.
      poll(nullptr, 0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    }
    SetModemBit(TIOCM_DTR, true);
  }
  if (fd_ >= 0) {
    RestoreFoundModes();
    close(fd_);
  }
}

// Bytes still queued in the driver could otherwise go out at the restored rate or framing. The
// wait is limited, so a peer that takes nothing cannot block the closing for ever.
void TtyLine::RestoreFoundModes() {
  WaitForOutputSent(kOutboundDrainLimit);
  terminal_.GiveBack();
}

// Acts on changes only. The first call just records the outputs, and later ones are recorded even
// when the descriptor is closed.
void TtyLine::SetModemOutputs(machine::ModemOutputs outputs) {
  if (!driven_) {
    driven_ = outputs;  // the state the UART starts with: the device's own
    return;
  }
  const machine::ModemOutputs before = *driven_;
  driven_ = outputs;
  if (fd_ < 0) return;
  if (before.data_terminal_ready && !outputs.data_terminal_ready) DropTerminalReady();
  if (!before.data_terminal_ready && outputs.data_terminal_ready) RaiseTerminalReady();
  // The drop above may have closed the descriptor, but only on a line without modem lines, which
  // this test leaves out.
  if (has_modem_lines_ && before.request_to_send != outputs.request_to_send) {
    SetModemBit(TIOCM_RTS, outputs.request_to_send);
  }
}

// Drain goes first because the wait that follows sees only what the driver has queued, not what
// this program still holds.
void TtyLine::DropTerminalReady() {
  Drain(kOutboundDrainLimit);
  WaitForOutputSent(kOutboundDrainLimit);
  if (!has_modem_lines_) {
    CloseDescriptor();
    return;
  }
  // A raise put off from an earlier drop is cancelled, or Flush would lift DTR again in the middle
  // of this one.
  dtr_raise_due_.reset();
  SetModemBit(TIOCM_DTR, false);
  dtr_dropped_at_ = clock().Now();
}

// Keeps DTR low for at least kDtrHangUpHold, so the modem can notice the hang-up. A raise halfway
// through the hold becomes due at its end: NextEventTime reports that time and Flush carries it
// out.
void TtyLine::RaiseTerminalReady() {
  if (!has_modem_lines_) return;  // a closed line stays closed
  if (dtr_dropped_at_ && clock().Now() < *dtr_dropped_at_ + kDtrHangUpHold) {
    dtr_raise_due_ = *dtr_dropped_at_ + kDtrHangUpHold;
    RequestWake();
    return;
  }
  SetModemBit(TIOCM_DTR, true);
}

void TtyLine::SetModemBit(int bit, bool on) {
  ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
  modem_read_at_.reset();  // the inputs may follow (a modem answering DTR)
}

// Ends when the queue is empty, the limit has passed, the descriptor is closed or the device
// cannot report its queue.
void TtyLine::WaitForOutputSent(machine::Nanos limit) {
  const machine::Nanos deadline = clock().Now() + limit;
  int queued = 0;
  while (fd_ >= 0 && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
         clock().Now() < deadline) {
    poll(nullptr, 0, kOutputQueueLookMilliseconds);
  }
}

// The found modes need an open descriptor, so they go back before the close. The -1 keeps the
// destructor from closing the number a second time.
void TtyLine::CloseDescriptor() {
  CloseStream();
  Shutdown();
  RestoreFoundModes();
  close(fd_);
  fd_ = -1;
}

void TtyLine::SetLineParameters(uint16_t divisor, uint8_t line_control) {
  // While the divisor latch is open the divisor may be half written: it is applied when
  // the latch closes.
  if (line_control & machine::pc::lcr::kDivisorLatchAccess) return;
  if (divisor == divisor_ && line_control == line_control_) return;
  const bool break_changed = ((line_control ^ line_control_) & machine::pc::lcr::kSetBreak) != 0;
  divisor_ = divisor;
  line_control_ = line_control;
  if (fd_ < 0) return;
  // Works on a copy, so modes_ stays at the last settings the device accepted if the change fails.
  termios modes = modes_;
  ApplyLineControl(line_control, modes);
  // rate_divisor_ moves only when a rate was accepted, so after a failure the next changed setting
  // tries the rate again. Divisor 0 names no rate and leaves the current one running.
  if (divisor != 0 && divisor != rate_divisor_) {
    const uint32_t asked = RateOfDivisor(divisor);
    if (const std::optional<uint32_t> runs = terminal_.SetAtRate(modes, asked)) {
      modes_ = modes;
      rate_divisor_ = divisor;
      if (*runs != asked && rate_watch_) rate_watch_(asked, *runs);
    }
  } else if (terminal_.SetKeepingRate(modes)) {
    modes_ = modes;
  }
  // ApplyLineControl ignores the break bit, so break is switched here and lasts until the bit is
  // cleared.
  if (break_changed) ioctl(fd_, (line_control & machine::pc::lcr::kSetBreak) ? TIOCSBRK : TIOCCBRK);
}

void TtyLine::Flush() {
  if (dtr_raise_due_ && clock().Now() >= *dtr_raise_due_) {
    dtr_raise_due_.reset();
    SetModemBit(TIOCM_DTR, true);
  }
  StreamLine::Flush();
}

machine::ModemInputs TtyLine::ReadModemInputs() const {
  // Without modem lines the device is a stream line like any other: its carrier is the
  // other side being open.
  if (!has_modem_lines_) return StreamLine::ReadModemInputs();
  machine::ModemInputs in;
  const machine::Nanos now = clock().Now();
  if (fd_ >= 0 && (!modem_read_at_ || now - *modem_read_at_ >= kModemStatusRefresh)) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) modem_bits_ = bits;
    // Stamped even when the request fails: the old bits then serve until the next refresh instead
    // of the device being asked on each call.
    modem_read_at_ = now;
  }
  in.clear_to_send = (modem_bits_ & TIOCM_CTS) != 0;
  in.data_set_ready = (modem_bits_ & TIOCM_DSR) != 0;
  in.ring_indicator = (modem_bits_ & TIOCM_RNG) != 0;
  // The stored bits can outlast the stream, so carrier also needs the stream to be open.
  in.carrier_detect = StreamOpen() && (modem_bits_ & TIOCM_CAR) != 0;
  return in;
}

std::optional<machine::Nanos> TtyLine::NextEventTime() const {
  std::optional<machine::Nanos> next = StreamLine::NextEventTime();
  // A raise already due is left out, as it has no future time to wait for; the next Flush performs
  // it.
  if (dtr_raise_due_ && *dtr_raise_due_ > clock().Now()) {
    next = next ? std::min(*next, *dtr_raise_due_) : *dtr_raise_due_;
  }
  return next;
}

StreamLine::IoResult TtyLine::ReadSome(char* buffer, std::size_t size) {
  return ReadResult(read(fd_, buffer, size));
}

StreamLine::IoResult TtyLine::WriteSome(const char* bytes, std::size_t size) {
  return WriteResult(write(fd_, bytes, size));
}

}  // namespace quorvel::host::lines
