// The emulated PC as the program's lower layers see it: the I/O bus with the master 8259
// at 20h-21h and up to four UARTs at the standard serial ports, the processor's interrupt
// flag, the interrupt vectors, and the delivery of interrupts to their handlers.
//
// Interrupts are delivered synchronously at fixed points: after every port access and
// every enable of the interrupt flag while the flag is set, and in Idle(). There is no
// thread and no race; a handler still runs "between any two foreground steps taken with
// interrupts enabled".
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "machine/clock.h"
#include "machine/pc/cpu.h"
#include "machine/pc/io_bus.h"
#include "machine/pc/pic8259.h"
#include "machine/pc/serial_ports.h"
#include "machine/pc/uart8250.h"
#include "machine/pc/vector_table.h"
#include "machine/serial_line.h"
#include "machine/waiter.h"

namespace quorvel::machine::pc {

// The firmware's code: a stand-in handler for the hardware interrupts 08h-0Fh that only
// ends the interrupt (non-specific EOI), and a bare IRET for every other vector.
inline constexpr FarAddress kFirmwareIrqHandler{0xF000, 0x0100};
inline constexpr FarAddress kFirmwareIret{0xF000, 0x0110};

class Pc {
 public:
  // The clock and waiter are the machine's time: the driver's bounded waits read the
  // clock and sleep in the waiter. Both must outlive the Pc.
  Pc(const MonotonicClock& clock, Waiter& waiter);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  ~Pc();

  IoBus& bus() { return bus_; }
  Cpu& cpu() { return cpu_; }
  Pic8259& pic() { return pic_; }
  VectorTable& vectors() { return vectors_; }
  const MonotonicClock& clock() const { return clock_; }
  Waiter& waiter() { return waiter_; }

  // Puts a UART at serial port `port_number` (1..4), wired to `line` (which must outlive
  // the Pc), replacing one there before. A port without a UART reads FFh.
  // Fails (returns nullptr, nothing changed) for a port number outside 1..4.
  Uart8250* AttachUart(int port_number, SerialLine& line, UartSetup setup = {});
  // The UART at port 1..4, or nullptr.
  Uart8250* UartAt(int port_number);

  // Idle points stop after this many rounds, so a line that never runs dry (a flood of
  // received bytes) cannot hold a caller inside IdleUntilSettled or RunBetweenSteps.
  static constexpr int kSettleRounds = 1024;

  // An idle point, called by every wait: each UART's line takes what THR holds, received
  // bytes move into empty RBRs, modem inputs are looked at; then pending interrupts are
  // delivered and the lines flushed. True when anything moved or the next idle point has
  // work of its own, so a waiting caller idles again before it sleeps.
  bool Idle();
  // Idle points one after another until one moves nothing and leaves no work, or
  // kSettleRounds have passed; the lines are flushed once at the end, so what the driver
  // sent in the meantime goes out in one batch. True when the machine settled (a caller
  // may sleep now), false when it stopped at the bound with work left or the flush left
  // a line ready for what THR holds.
  bool IdleUntilSettled();

  // The host is looked at between the program's steps at most this often.
  static constexpr Nanos kHostLookInterval = std::chrono::milliseconds(50);

  // Between two of the program's steps, as the PC's transmitter interrupt kept sending
  // while the program went on: when a UART has work of its own (THR holds a byte its line
  // will take), idle rounds run until none has, so what the driver queued reaches the
  // line's batch before a later step drops DTR or closes the port. When kHostLookInterval
  // has passed since the last look, the waiter looks at the host without sleeping (a line's
  // hang-up, received bytes), a round takes in what it found and the lines push out their
  // batches: the carrier a step sees is then at most that old even while no wait comes.
  // Otherwise nothing is done: one clock read and a test per UART, no system call.
  void RunBetweenSteps();

  // The end of the program, after the driver has let go of the ports: each UART hands
  // what its transmitter holds to its line and the line is flushed, so a byte the driver
  // put into THR before the end still goes out. No interrupt is delivered (what a driver
  // still held in its own buffers stays unsent). Call it before the lines go away.
  void FinishTransmission();

  // --- For tests -----------------------------------------------------------------------
  // Interrupts acknowledged whose vector led to no code (a driver gone without restoring
  // its vector). Such an interrupt stays in service at the PIC.
  int LostInterrupts() const { return lost_interrupts_; }
  // Interrupts acknowledged at the PIC and dispatched (lost ones included), since start.
  int64_t AcknowledgedInterrupts() const { return acknowledged_interrupts_; }

 private:
  // What a slot's UART output hook carries: the Pc, the slot's bit among the drivers of
  // an IRQ line and the slot's IRQ line.
  struct SerialWire {
    Pc* pc;
    uint8_t slot_bit;
    uint8_t irq;
  };
  // The hook of the bus after each access and of the processor after each STI: delivers
  // when MayDeliver finds something to deliver, so nothing while the flag is clear.
  static void DeliverIfDue(void* pc);
  // The output hook of a slot's UART: the UART at `wire` now drives its output at `level`.
  static void DriveSerialIrq(void* wire, bool level);
  // The UART in `wire`'s slot now drives the slot's IRQ line at `level`; the line is high
  // while any UART wired to it is (COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3).
  void DriveIrqFromSlot(const SerialWire& wire, bool level);
  // The test made before delivering, after every access and STI: most find the flag
  // clear (the interrupt handler's accesses, the driver's between CLI and STI), so that is
  // looked at first, or nothing requested.
  bool MayDeliver() const {
    return cpu_.InterruptsEnabled() && !delivering_ && pic_.HasUnmaskedRequest();
  }
  // Delivers interrupts while the flag is set and the PIC has a request above the level in
  // service: acknowledge, clear the flag, run the vector's handler, restore the flag. A
  // handler runs with the flag clear, and never nested in another. Called only when
  // MayDeliver.
  void DeliverInterrupts();
  // Rebuilds attached_ after a UART came.
  void ListAttached();
  // One idle point without the flush; true as Idle().
  bool IdleRound();
  // True when an attached UART has work of its own for the next idle point.
  bool AnyIdleWork() const {
    for (size_t i = 0; i < attached_count_; ++i) {
      if (attached_[i]->HasIdleWork()) return true;
    }
    return false;
  }
  // Idle rounds until one moves nothing and leaves no work (true), or kSettleRounds have
  // passed (false).
  bool IdleRoundsUntilQuiet();
  void FlushLines();

  const MonotonicClock& clock_;
  Waiter& waiter_;
  IoBus bus_;
  Cpu cpu_;
  Pic8259 pic_;
  VectorTable vectors_;
  std::array<std::unique_ptr<Uart8250>, kSerialPortCount> uarts_;
  // The UARTs present, in slot order: what the idle points walk (most PCs here have one).
  std::array<Uart8250*, kSerialPortCount> attached_{};
  size_t attached_count_ = 0;
  std::array<SerialWire, kSerialPortCount> wires_{};
  // Per IRQ line, one bit per slot whose UART holds the line high; kept as the outputs
  // change, so a change costs no look at the other UARTs.
  std::array<uint8_t, Pic8259::kIrqCount> irq_drivers_{};
  bool delivering_ = false;
  int lost_interrupts_ = 0;
  int64_t acknowledged_interrupts_ = 0;
  Nanos last_host_look_;
};

}  // namespace quorvel::machine::pc
