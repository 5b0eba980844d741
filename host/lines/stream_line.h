// The part every host endpoint shares: a byte stream on one or two descriptors standing
// in for the modem. What the UART transmits is batched and written at idle points; what
// arrives is read when the waiter finds the descriptor readable and held until the UART
// has room for it, so the host's buffers are the flow control and no byte is lost.
//
// The batch goes out when it reaches kOutboundBatchBytes or when an idle point passes
// without a new byte (the transmitter went quiet: the text is complete). A stream that
// would block is watched for writability; meanwhile the line stops taking bytes once
// kOutboundLimitBytes wait, which holds THR full and paces the driver.
//
// The UART hands over one byte per idle point, and the encoding for the wire is applied
// to the bytes it handed over in one go: when the batch is looked at, written or added to,
// and before the bytes not yet encoded could take the batch to its limit.
//
// As an event source the line asks for an immediate wake when it holds received bytes
// or an unwritten batch, so that no wait sleeps on what is already here; it asks once
// per change, so a UART that does not take the bytes (no driver, interrupts off) cannot
// make the waiter spin.
//
// The line behaves as a modem whose carrier is the stream itself: CTS and DSR always,
// carrier while the stream can carry the call, and dropping DTR hangs up (what was
// transmitted is written, a socket is shut down, nothing more is read or written). A line
// with modem lines of its own (a serial device) overrides both.
//
// What waits on the line when the driver takes the receiver is dropped, as the install of
// a PC's driver dropped what had come before it (DropWaitingInput).
//
// Subclasses provide the transport (how to read and write) and call Shutdown() from their
// destructors before closing their descriptors.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/lines/line_io.h"
#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/event_source.h"
#include "machine/serial_line.h"

namespace quorvel::host::lines {

inline constexpr std::size_t kOutboundBatchBytes = 4096;
inline constexpr std::size_t kOutboundLimitBytes = 65536;
// The most wire bytes Encode makes of one transmitted byte (telnet doubles IAC): the bound
// that tells, without encoding them, that the bytes handed over keep the batch below its
// limit.
inline constexpr std::size_t kMaxWireBytesPerByte = 2;
// How many handed-over bytes wait for the encoding at most: a fixed store, as a byte goes
// in at every idle point of a transfer.
inline constexpr std::size_t kTransmittedChunkBytes = 512;
inline constexpr std::size_t kInboundLimitBytes = 4096;
// How long the end of the program, or a hang-up, waits for the batch to be written.
inline constexpr machine::Nanos kOutboundDrainLimit = std::chrono::seconds(2);

class StreamLine : public machine::SerialLine, public machine::EventSource {
 public:
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;
  ~StreamLine() override;

  bool ReadyForByte() const override { return BelowOutboundLimit(); }
  // Bytes sent after the stream has closed are dropped, as a modem without a connection
  // drops what the UART transmits.
  void SendByte(uint8_t byte) override;
  void Flush() override;
  std::optional<uint8_t> TakeByte() override;
  // Drops what was received and not taken, and what waits on the input descriptor now
  // (as much as it holds at this moment, never waiting for more). What is read is decoded
  // all the same, and the answers to the requests among it are sent: only the caller's
  // data is dropped. An end of the stream or a read error is left for the next read.
  void DropWaitingInput() override;
  std::optional<machine::Nanos> NextEventTime() const override;
  // A drop of DTR hangs up (see HangUp); raising it again does not bring the call back.
  void SetModemOutputs(machine::ModemOutputs outputs) override;
  machine::ModemInputs ReadModemInputs() const override;

  // True while the stream can still carry the call: no end of input, no failed write,
  // not hung up by us.
  bool StreamOpen() const { return !input_ended_ && !output_failed_ && !closed_; }

 protected:
  // What the transport's reads and writes give (host/lines/line_io.h).
  using IoResult = lines::IoResult;

  // Registers with the waiter (the descriptors may be one and the same). Call Start()
  // once the subclass is ready to be read.
  StreamLine(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd, int output_fd);
  void Start();

  // Transport. ReadSome is called only when the waiter found the input readable (or
  // hung up); WriteSome may return WouldBlock.
  virtual IoResult ReadSome(char* buffer, std::size_t size) = 0;
  virtual IoResult WriteSome(const char* bytes, std::size_t size) = 0;
  // poll(2) events that tell input has come or the stream ended.
  virtual short InputEvents() const;
  // Received bytes -> the caller's data (appended to `data`) and answers to send as they
  // are (appended to `replies`). The plain stream passes everything through.
  virtual void Decode(std::string_view received, std::string& data, std::string& replies);
  // Transmitted bytes as they go on the wire, appended to `wire`: one to
  // kMaxWireBytesPerByte wire bytes for each. The plain stream passes them through.
  virtual void Encode(std::string_view transmitted, std::string& wire);

  // Queues bytes exactly as given (protocol replies and offers) and writes what it can.
  void SendRaw(std::string_view wire);
  // Writes the batch, waiting up to `limit` for the stream to take it.
  void Drain(machine::Nanos limit);
  // Hangs up the stream: what arrived and was not taken is dropped, nothing more is read
  // or written. The descriptors stay open (the subclass closes them).
  void CloseStream();
  // The hang-up of a stream: what was transmitted is written first (bounded), then a socket
  // on either descriptor is shut down, which sends it on before the end of the connection;
  // on a terminal or pipe nothing more is read or written, and the other side sees the end
  // when the descriptor is closed.
  void HangUp();
  // Drains the batch and stops watching; for subclass destructors.
  void Shutdown();

  const machine::MonotonicClock& clock() const { return clock_; }
  bool Closed() const { return closed_; }
  // Makes the waiter ask NextEventTime again (after a subclass changed its own events).
  void RequestWake() { wake_reported_ = false; }

 private:
  void OnReady(short revents, bool input_side, bool output_side);
  void ReadIn();
  void WriteOut();
  void UpdateWatch();
  // Encodes what the UART handed over onto the end of the batch.
  void EncodeTransmitted();
  // True while the wire bytes waiting (the batch and, encoded, what was handed over) are
  // fewer than kOutboundLimitBytes. Exact without encoding: SendByte encodes before the
  // bytes handed over could reach the limit.
  bool BelowOutboundLimit() const {
    return outbound_.size() + transmitted_count_ < kOutboundLimitBytes;
  }

  PollWaiter& waiter_;
  const machine::MonotonicClock& clock_;
  const int input_fd_;
  const int output_fd_;
  bool started_ = false;
  bool shut_down_ = false;

  std::string inbound_;  // the caller's data, from inbound_next_ on
  std::size_t inbound_next_ = 0;
  std::string outbound_;  // wire bytes not yet written
  // The bytes the UART handed over since, not yet encoded: the first transmitted_count_.
  std::array<char, kTransmittedChunkBytes> transmitted_{};
  std::size_t transmitted_count_ = 0;
  bool input_ended_ = false;
  bool output_failed_ = false;
  bool closed_ = false;
  bool write_blocked_ = false;
  bool sent_since_flush_ = false;
  bool terminal_ready_ = false;  // DTR as last driven
  // Set when NextEventTime asked for a wake; cleared by the next change.
  mutable bool wake_reported_ = false;
  short watched_input_ = 0;
  short watched_output_ = 0;
};

}  // namespace quorvel::host::lines
