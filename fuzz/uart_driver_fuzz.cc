// The serial driver installed on the UART model, driven by random line bytes, carrier and
// modem input changes, a line that stops taking bytes, the 16550 whose FIFOs an earlier
// program left on, sends, reads, flushes and reinstalls; installed directly or opened as the
// door opens it (ComOpen, its memory taken from the program's pool, ComClose giving it
// back), with the rounds the program runs between its steps, and the end of the program
// (the driver's removal on the fatal way out, then the transmitter finished).
//
// After every step: the handler never ran away (its IIR reads per end of interrupt are
// bounded), both rings keep their counts within 0..size and head, tail and count agree,
// the receive ring holds exactly the bytes the ring rules keep, in arrival order (less
// those dropped from the line when the received-data interrupt is switched on), and what
// leaves for the line is what was sent, in order; the UART's IIR, LSR and interrupt output
// are what its registers give after every access, including those that skip deriving
// them. Uninstalling gives the vector, the mask bit and MCR back as found. At the end
// every byte the driver put into THR has reached the line, in order, unless the line hung
// up (then those before the hang-up have), stopped taking bytes, or loops them back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <array>
#include <memory>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "machine/clock.h"
#include "machine/dos/dos_arena.h"
#include "machine/pc/pc.h"
#include "machine/pc/pic8259.h"
#include "machine/pc/uart8250.h"
#include "machine/pc/uart8250_registers.h"
#include "runtime/error.h"
#include "runtime/pool.h"
#include "serial/com_driver.h"
#include "sim/fake_clock.h"
#include "sim/simulated_line.h"
#include "sim/simulated_waiter.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using machine::pc::UartReg;

constexpr int kMaxSteps = 400;
constexpr size_t kMaxBurst = 96;
// One handler entry serves at most a FIFO's worth of received bytes, one transmitted
// byte and the two status sources before IIR reports nothing pending; far more IIR reads
// before the end of interrupt means the handler is looping.
constexpr int kHandlerIirReadBound = 256;
constexpr uint16_t kMaxSmallRing = 40;
constexpr std::array<uint16_t, 4> kGivenBackChoices{8000, 4, 262, 8000};
constexpr uint8_t kIerIdle = machine::pc::ier::kReceivedDataAvailable;
constexpr uint8_t kIerSending = machine::pc::ier::kReceivedDataAvailable | machine::pc::ier::kTransmitterHoldingEmpty;
constexpr uint8_t kMcrWhileInstalled = machine::pc::mcr::kRequestToSend | machine::pc::mcr::kOut2;

// Takes the input front to back, one byte per choice (zero once it runs out), so seeds
// can be written by hand: the UART's port, the memory given back, the UART's variant and MCR, then one step after the
// other, each a step byte followed by its arguments.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bool() { return (Byte() & 1) != 0; }
  // A value from first to last (inclusive), by the next byte, or the next two when the
  // range is wider than a byte.
  template <typename T>
  T InRange(T first, T last) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(last) - static_cast<int64_t>(first)) + 1;
    uint64_t raw = Byte();
    if (span > 256) raw = raw << 8 | Byte();
    return static_cast<T>(static_cast<int64_t>(first) + static_cast<int64_t>(raw % span));
  }
  std::string Bytes(size_t count) {
    const size_t taken = std::min(count, size_ - std::min(at_, size_));
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// What the driver should hold, kept beside it from what crosses the UART's ports.
struct Model {
  std::deque<uint8_t> arrived;  // bytes given to the line, not yet read out of RBR
  // False when MCR came with loop-back on: whatever is still in the transmitter when the
  // uninstall turns it back on loops into the receiver, so RBR may give bytes that never
  // came from the line.
  bool only_line_bytes = true;
  std::deque<uint8_t> rx;       // what the receive ring must hold, oldest first
  std::vector<uint8_t> queued;  // every byte handed to a send while installed
  size_t queued_matched = 0;    // how far the bytes written to THR have matched `queued`
  std::string thr_written;      // every byte written to THR, in order
  int iir_reads_since_eoi = 0;
};

// Stands over the UART's eight ports and passes every access on, noting RBR reads, THR
// writes and IIR reads.
class WatchedUart final : public machine::pc::IoDevice {
 public:
  WatchedUart(machine::pc::Uart8250& uart, serial::ComDriver& com, Model& model)
      : uart_(uart), com_(com), model_(model) {}

  uint8_t Read(uint16_t offset) override {
    const bool latch = (uart_.Registers().lcr & machine::pc::lcr::kDivisorLatchAccess) != 0;
    const bool had_data = !uart_.Registers().receiver.empty();
    const uint8_t value = uart_.Read(offset);
    Check(uart_.InterruptStateIsCurrent());
    if (offset == static_cast<uint16_t>(UartReg::Iir)) Check(++model_.iir_reads_since_eoi <= kHandlerIirReadBound);
    if (offset == static_cast<uint16_t>(UartReg::Rbr) && !latch && had_data) {
      // Bytes leave the UART in the order they arrived, and the ring keeps one only
      // while it has room.
      if (model_.only_line_bytes) {
        Check(!model_.arrived.empty() && model_.arrived.front() == value);
        model_.arrived.pop_front();
      }
      if (model_.rx.size() < com_.State().RxSize) model_.rx.push_back(value);
    }
    return value;
  }

  void Write(uint16_t offset, uint8_t value) override {
    const bool latch = (uart_.Registers().lcr & machine::pc::lcr::kDivisorLatchAccess) != 0;
    if (offset == static_cast<uint16_t>(UartReg::Thr) && !latch) {
      // What is sent is what was queued, in order; bytes may be missing (a flush, a
      // send that gave up, an uninstall) but never added or reordered.
      while (model_.queued_matched < model_.queued.size() && model_.queued[model_.queued_matched] != value) {
        ++model_.queued_matched;
      }
      Check(model_.queued_matched < model_.queued.size());
      ++model_.queued_matched;
      model_.thr_written.push_back(static_cast<char>(value));
    }
    const bool receiving = (uart_.Registers().ier & machine::pc::ier::kReceivedDataAvailable) != 0;
    uart_.Write(offset, value);
    Check(uart_.InterruptStateIsCurrent());
    // Switching the received-data interrupt on drops what waited on the line: of the bytes
    // not yet read out, only those in the receiver are left (every arrival is due at once).
    if (offset == static_cast<uint16_t>(UartReg::Ier) && !latch && !receiving &&
        (uart_.Registers().ier & machine::pc::ier::kReceivedDataAvailable) != 0 && model_.only_line_bytes) {
      model_.arrived.resize(std::min(model_.arrived.size(), uart_.Registers().receiver.size()));
    }
  }

 private:
  machine::pc::Uart8250& uart_;
  serial::ComDriver& com_;
  Model& model_;
};

// Stands over the 8259's command port: an end of interrupt closes a handler entry.
class WatchedPicCommand final : public machine::pc::IoDevice {
 public:
  WatchedPicCommand(machine::pc::Pic8259& pic, Model& model) : pic_(pic), model_(model) {}
  uint8_t Read(uint16_t offset) override { return pic_.Read(offset); }
  void Write(uint16_t offset, uint8_t value) override {
    if (value == machine::pc::kNonSpecificEoi) model_.iir_reads_since_eoi = 0;
    pic_.Write(offset, value);
  }

 private:
  machine::pc::Pic8259& pic_;
  Model& model_;
};

void CheckRing(uint16_t size, uint16_t head, uint16_t tail, uint16_t count) {
  Check(count <= size);
  if (size == 0) {
    Check(head == 0 && tail == 0);
    return;
  }
  Check(head < size && tail < size);
  Check((tail + count) % size == head);
}

struct Found {
  machine::pc::FarAddress vector;
  uint8_t mask_bit;
  uint8_t mcr;
};

class Harness {
 public:
  explicit Harness(Reader& input)
      : input_(input),
        uart_port_(input.InRange<int>(1, machine::pc::kSerialPortCount)),
        line_(&clock_),
        arena_(),
        pc_(clock_, waiter_),
        com_(pc_, arena_, [this](int32_t bytes, rt::Site site) { return pool_->PoolResize(bytes, site); }) {
    waiter_.AddSource(line_);
    // The program gives back some memory for the driver's blocks: too little for any,
    // enough for a door-sized receive ring but not the transmit ring too, or plenty.
    const uint16_t given_back = kGivenBackChoices[input.InRange<size_t>(0, kGivenBackChoices.size() - 1)];
    arena_.ResizeProgramBlock(static_cast<uint16_t>(arena_.ProgramParagraphs() - given_back));
    pool_.emplace(arena_);
    machine::pc::UartSetup setup;
    setup.fifos_left_on = input.Bool();
    setup.modem_control = input.Byte() & machine::pc::mcr::kImplemented;
    model_.only_line_bytes = (setup.modem_control & machine::pc::mcr::kLoopBack) == 0;
    uart_ = pc_.AttachUart(uart_port_, line_, setup);
    watched_uart_ = std::make_unique<WatchedUart>(*uart_, com_, model_);
    watched_pic_ = std::make_unique<WatchedPicCommand>(pc_.pic(), model_);
    pc_.bus().Map(machine::pc::kSerialSlots[static_cast<size_t>(uart_port_ - 1)].base_port, machine::pc::kUartPortCount,
                  *watched_uart_);
    pc_.bus().Map(machine::pc::kPicCommandPort, 1, *watched_pic_);
  }

  ~Harness() {
    com_.ComUninstall();
    waiter_.RemoveSource(line_);
  }

  void Step() {
    switch (input_.InRange<int>(0, 15)) {
      case 0: Arrive(); break;
      case 1: line_.SetCarrier(input_.Bool()); break;
      case 2: line_.SetReady(input_.Bool()); break;
      case 3: line_.SetOtherInputs(input_.Bool(), input_.Bool(), input_.Bool()); break;
      case 4: Send(); break;
      case 5: Read(); break;
      case 6: pc_.Idle(); break;
      case 7: pc_.IdleUntilSettled(); break;
      case 8: com_.ComSetDtr(static_cast<int16_t>(input_.InRange<int>(-2, 2))); break;
      case 9:
        com_.ComSetRate(input_.InRange<int32_t>(-2, 65537));
        com_.ComSetLine(std::string(1, static_cast<char>(input_.Byte())),
                        input_.InRange<int16_t>(4, 9), input_.InRange<int16_t>(0, 3));
        break;
      case 10:
        if (input_.Bool()) {
          com_.ComFlushIn();
          model_.rx.clear();
        } else {
          com_.ComFlushOut();
        }
        break;
      case 11: Install(false); break;
      case 12: Uninstall(); break;
      case 13: clock_.Advance(std::chrono::milliseconds(input_.InRange<int>(0, 6000))); break;
      case 14: Install(true); break;
      case 15: BetweenSteps(); break;
    }
    CheckInvariants();
  }

  // The end of the program: the driver removed as on the fatal way out (nothing when it is
  // not installed), then what the transmitter holds goes out.
  void End() {
    com_.RemoveForFatalExit();
    pc_.FinishTransmission();
    const std::string& sent = line_.Sent();
    Check(model_.thr_written.compare(0, sent.size(), sent) == 0);
    if (model_.only_line_bytes && !line_.HungUp() && line_.ReadyForByte()) Check(sent == model_.thr_written);
  }

 private:
  void Arrive() {
    const std::string bytes = input_.Bytes(input_.InRange<size_t>(0, kMaxBurst));
    line_.Arrive(bytes);
    model_.arrived.insert(model_.arrived.end(), bytes.begin(), bytes.end());
  }

  void Send() {
    const std::string text = input_.Bytes(input_.InRange<size_t>(0, kMaxBurst));
    const bool line_end = input_.Bool();
    if (com_.State().Installed != 0) {
      model_.queued.insert(model_.queued.end(), text.begin(), text.end());
      if (line_end && !text.empty()) model_.queued.insert(model_.queued.end(), {'\r', '\n'});
    }
    if (line_end) {
      com_.ComSendLine(text);
    } else {
      com_.ComSend(text);
    }
  }

  void Read() {
    const rt::Text got = com_.ComReadChar();
    if (model_.rx.empty()) {
      Check(got.empty());
      return;
    }
    Check(got.size() == 1 && static_cast<uint8_t>(got[0]) == model_.rx.front());
    model_.rx.pop_front();
  }

  // The door's size, a small one (wrapping often, 0 included), or any 16-bit size.
  uint16_t RingSize(uint16_t door_size) {
    switch (input_.InRange<int>(0, 2)) {
      case 0: return door_size;
      case 1: return input_.InRange<uint16_t>(0, kMaxSmallRing);
      default: return input_.InRange<uint16_t>(0, UINT16_MAX);
    }
  }

  // The rounds between the program's steps, the clock moving on between them (the host is
  // looked at once kHostLookInterval has passed).
  void BetweenSteps() {
    const int rounds = input_.InRange<int>(1, 8);
    for (int round = 0; round < rounds; ++round) {
      clock_.Advance(std::chrono::milliseconds(input_.InRange<int>(0, 120)));
      pc_.RunBetweenSteps();
    }
  }

  // ComInstall, or ComOpen as the door opens the port (its pool step may fail with 7
  // before anything is installed).
  void Install(bool door_way) {
    const int16_t port = input_.InRange<int16_t>(-1, machine::pc::kSerialPortCount + 1);
    const uint16_t rx_size = RingSize(4096);
    const uint16_t tx_size = RingSize(128);
    const bool was_installed = com_.State().Installed != 0;
    const serial::ComState before = com_.State();
    if (!was_installed && port >= 1 && port <= machine::pc::kSerialPortCount) {
      const serial::ComPortRow& row = serial::ComPortTable[static_cast<size_t>(port - 1)];
      const machine::pc::Uart8250* uart = pc_.UartAt(port);
      found_ =
          Found{pc_.vectors().Get(row.VectorNumber), static_cast<uint8_t>(pc_.pic().MaskRegister() & row.IrqMaskBit),
                uart != nullptr ? uart->Registers().mcr : uint8_t{0}};
    }
    int16_t result = 0;
    try {
      result = door_way ? com_.ComOpen(port, static_cast<int16_t>(rx_size), static_cast<int16_t>(tx_size))
                        : com_.ComInstall(port, static_cast<int16_t>(rx_size), static_cast<int16_t>(tx_size));
    } catch (const rt::RuntimeError& error) {
      Check(door_way && error.number == static_cast<int16_t>(rt::Err::OutOfMemory));
      Check((com_.State().Installed != 0) == was_installed);
      return;
    }
    const serial::ComState& after = com_.State();
    if (was_installed) {
      Check(result == serial::kComAlreadyInstalled);
      Check(after.RxCount == before.RxCount && after.TxCount == before.TxCount && after.BasePort == before.BasePort);
      return;
    }
    const bool answers = port == uart_port_;
    if (!answers) {
      Check(result == serial::kComNoSuchPort && after.Installed == 0);
      return;
    }
    Check(result == serial::kComInstalled || result == serial::kComNoBufferMemory);
    Check((result == serial::kComInstalled) == (after.Installed != 0));
    if (result != serial::kComInstalled) return;
    Check(after.RxSize == rx_size && after.TxSize == tx_size);
    // Bytes that came in during the install are the ring's from here on.
    model_.rx.clear();
    for (uint16_t i = 0; i < after.RxCount; ++i) {
      model_.rx.push_back(after.RxBuffer.bytes[(after.RxTail + i) % after.RxSize]);
    }
  }

  void Uninstall() {
    const bool was_installed = com_.State().Installed != 0;
    const uint8_t mcr_now = uart_->Registers().mcr;
    if (input_.Bool()) {
      com_.ComUninstall();
    } else {
      try {
        com_.ComClose();
      } catch (const rt::RuntimeError& error) {
        Check(error.number == static_cast<int16_t>(rt::Err::OutOfMemory));  // the pool's grow, after the removal
      }
    }
    Check(com_.State().Installed == 0);
    if (!was_installed) return;
    const serial::ComPortRow& row = serial::ComPortTable[static_cast<size_t>(uart_port_ - 1)];
    Check(pc_.vectors().Get(row.VectorNumber) == found_.vector);
    Check((pc_.pic().MaskRegister() & row.IrqMaskBit) == found_.mask_bit);
    Check(uart_->Registers().mcr == (found_.mcr | (mcr_now & machine::pc::mcr::kDataTerminalReady)));
    model_.rx.clear();
  }

  void CheckInvariants() {
    Check(uart_->InterruptStateIsCurrent());
    const serial::ComState& state = com_.State();
    CheckRing(state.RxSize, state.RxHead, state.RxTail, state.RxCount);
    CheckRing(state.TxSize, state.TxHead, state.TxTail, state.TxCount);
    if (state.Installed == 0) {
      Check(com_.ComCarrier() == 0);
      return;
    }
    Check(model_.rx.size() == state.RxCount);
    for (uint16_t i = 0; i < state.RxCount; ++i) {
      Check(state.RxBuffer.bytes[(state.RxTail + i) % state.RxSize] == model_.rx[i]);
    }
    const machine::pc::UartRegisters& regs = uart_->Registers();
    Check(regs.ier == kIerIdle || regs.ier == kIerSending);
    Check((regs.mcr & ~machine::pc::mcr::kDataTerminalReady) == kMcrWhileInstalled);
    Check(com_.ComCarrier() == (line_.ReadModemInputs().carrier_detect ? -1 : 0));
    Check(model_.iir_reads_since_eoi == 0);  // no handler is half-way through
  }

  Reader& input_;
  const int uart_port_;
  sim::FakeClock clock_;
  sim::SimulatedWaiter waiter_{clock_};
  sim::SimulatedLine line_;
  machine::dos::DosArena arena_;
  std::optional<rt::MemoryPool> pool_;  // made once the program has given memory back
  machine::pc::Pc pc_;
  serial::ComDriver com_;
  machine::pc::Uart8250* uart_ = nullptr;
  Model model_;
  std::unique_ptr<WatchedUart> watched_uart_;
  std::unique_ptr<WatchedPicCommand> watched_pic_;
  Found found_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader input(data, size);
  Harness harness(input);
  for (int step = 0; step < kMaxSteps && !input.Empty(); ++step) harness.Step();
  harness.End();
  return 0;
}
