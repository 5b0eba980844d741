// Helpers for the host line tests: waiting in the real waiter until a condition holds
// (bounded by a number of wakes, never by elapsed time), and draining a line the way the
// UART would.
#pragma once

#include <chrono>
#include <string>

#include "host/poll_waiter.h"
#include "machine/clock.h"
#include "machine/serial_line.h"

namespace quorvel::host::host_test {

inline constexpr int kWakeBound = 400;
inline constexpr machine::Nanos kWakeStep = std::chrono::milliseconds(25);

// Sleeps in `waiter` until `done()` holds or kWakeBound wakes have passed; gives the last
// answer of done() (called once per look).
template <class Done>
bool WaitUntil(PollWaiter& waiter, const machine::MonotonicClock& clock, Done done) {
  for (int wake = 0; wake < kWakeBound; ++wake) {
    if (done()) return true;
    waiter.SleepUntil(clock.Now() + kWakeStep);
  }
  return done();
}

// Everything the line holds for the UART now.
inline std::string TakeAll(machine::SerialLine& line) {
  std::string got;
  while (const std::optional<uint8_t> byte = line.TakeByte()) got.push_back(static_cast<char>(*byte));
  return got;
}

// Waits until the line holds at least `count` received bytes and takes them all.
inline std::string Receive(machine::SerialLine& line, PollWaiter& waiter, const machine::MonotonicClock& clock,
                           std::size_t count) {
  std::string got;
  WaitUntil(waiter, clock, [&] {
    got += TakeAll(line);
    return got.size() >= count;
  });
  return got;
}

// Sends `bytes` as the transmitter does and lets two idle points pass, the second of
// which finds the text complete and writes it.
inline void Transmit(machine::SerialLine& line, const std::string& bytes) {
  for (const char c : bytes) line.SendByte(static_cast<uint8_t>(c));
  line.Flush();
  line.Flush();
}

}  // namespace quorvel::host::host_test
