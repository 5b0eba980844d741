// A serial device (a modem on /dev/ttyS1 or /dev/ttyUSB0) or a pseudo-terminal as the
// line. Opened without becoming our controlling terminal and held through the terminal
// facility (host/terminal.h) in its ModemLine raw mode: the device's carrier left to us
// (CLOCAL) and no DTR drop at a close while the door runs (no HUPCL). The settings found
// are given back when the line is closed (by the last holder, when the device is also
// another port or the console's terminal), or by the signal that ends the process, so on
// every way out the device is left as the board had it: a board whose later close of a
// modem port drops DTR still does, and a terminal is given back as found. (A keep-line
// exit therefore relies on the board holding the device open, as it does while its door
// runs, where its settings would drop DTR at the last close.)
// The rate and framing the driver programs are applied to the device; DTR and RTS drive
// the real lines and MSR follows the device's modem inputs. The rate is the divisor's
// exactly (14400 for divisor 8), where the device takes it, else the nearest standard
// speed (HeldTerminal::SetAtRate); a rate the line does not run at is told to the rate
// watch.
//
// A device without modem lines (a pseudo-terminal) is a line whose carrier is "the other
// side is open": it goes when the device reports a hang-up or an error; dropping DTR
// closes our descriptor, which is how such a line hangs up.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/lines/stream_line.h"
#include "host/terminal.h"
#include "machine/pc/uart8250.h"

namespace quorvel::host::lines {

// A modem hangs up only when it sees DTR low for long enough: a raise that follows a drop
// sooner than this is held back until the span has passed.
inline constexpr machine::Nanos kDtrHangUpHold = std::chrono::milliseconds(500);
// The modem inputs are read from the device at most this often.
inline constexpr machine::Nanos kModemStatusRefresh = std::chrono::milliseconds(20);

class TtyLine final : public StreamLine {
 public:
  // Told the rate the door set (the divisor's) and the one the line runs at instead, each
  // time they differ.
  using RateWatch = std::function<void(uint32_t asked, uint32_t runs)>;

  // Opens and sets up the device at `path`; gives the reason when it cannot ("cannot open
  // PATH: ..."), leaving the device untouched unless only its set-up failed.
  static std::variant<std::unique_ptr<TtyLine>, std::string> Open(const std::string& path,
                                                                   PollWaiter& waiter,
                                                                   const machine::MonotonicClock& clock);
  // Why Open would fail at once, as far as can be told without opening the device (opening a
  // modem port and closing it again can drop the DTR of a caller on it): the device missing,
  // not a character device, or not readable and writable for this process. Nothing when it
  // may well open.
  static std::optional<std::string> Unreachable(const std::string& path);
  ~TtyLine() override;

  // The UART state that matches the device as found: its rate and framing, DTR and RTS as
  // its lines stood (both raised for a device without modem lines).
  machine::pc::UartSetup BoardSetup() const { return setup_; }
  bool HasModemLines() const { return has_modem_lines_; }
  // From now on `watch` hears of each rate the line does not run at; replaces the one
  // before.
  void WatchRate(RateWatch watch) { rate_watch_ = std::move(watch); }

  void SetModemOutputs(machine::ModemOutputs outputs) override;
  void SetLineParameters(uint16_t divisor, uint8_t line_control) override;
  void Flush() override;
  machine::ModemInputs ReadModemInputs() const override;
  std::optional<machine::Nanos> NextEventTime() const override;

 private:
  TtyLine(PollWaiter& waiter, const machine::MonotonicClock& clock, HeldTerminal terminal,
          const termios& modes, std::optional<int> modem_bits);

  IoResult ReadSome(char* buffer, std::size_t size) override;
  IoResult WriteSome(const char* bytes, std::size_t size) override;

  // Hang-up of a device with modem lines: what was transmitted goes out first.
  void DropTerminalReady();
  void RaiseTerminalReady();
  void SetModemBit(int bit, bool on);
  // Waits (bounded) until the device has sent what its output queue holds.
  void WaitForOutputSent(machine::Nanos limit);
  // Gives the device back (the settings it had when opened), once what it queued has gone
  // out.
  void RestoreFoundModes();
  void CloseDescriptor();

  int fd_;
  HeldTerminal terminal_;  // found as the board left the device
  termios modes_;          // as last applied
  const bool has_modem_lines_;
  machine::pc::UartSetup setup_;
  std::optional<machine::ModemOutputs> driven_;
  uint16_t divisor_;
  uint8_t line_control_;
  // The divisor whose rate the device was last set to (the one it was found at to begin
  // with; 0 for none): a framing change leaves the rate alone.
  uint16_t rate_divisor_ = 0;
  RateWatch rate_watch_;
  std::optional<machine::Nanos> dtr_dropped_at_;
  std::optional<machine::Nanos> dtr_raise_due_;
  mutable std::optional<machine::Nanos> modem_read_at_;
  mutable int modem_bits_ = 0;
};

}  // namespace quorvel::host::lines
