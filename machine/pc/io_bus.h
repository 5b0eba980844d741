// The PC's I/O port space: byte reads and writes of 16-bit port numbers, devices mapped on
// port ranges, and a recorder of every access so tests can compare exact port traces.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace quorvel::machine {

// A device answering on a range of ports. `offset` counts from the first port of the range.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t Read(uint16_t offset) = 0;
  virtual void Write(uint16_t offset, uint8_t value) = 0;
};

// One recorded port access.
struct BusAccess {
  enum class Kind : uint8_t { Read, Write };
  Kind kind = Kind::Read;
  uint16_t port = 0;
  uint8_t value = 0;

  static constexpr BusAccess In(uint16_t port, uint8_t value) {
    return {Kind::Read, port, value};
  }
  static constexpr BusAccess Out(uint16_t port, uint8_t value) {
    return {Kind::Write, port, value};
  }
  friend constexpr bool operator==(const BusAccess&, const BusAccess&) = default;
};

// "in 02F9h -> 00h" / "out 0021h <- B8h", so a failing trace comparison reads like a listing.
std::ostream& operator<<(std::ostream& out, const BusAccess& access);

class IoBus {
 public:
  // What an unmapped port reads: the floating data bus of the PC reads all ones.
  static constexpr uint8_t kOpenBusValue = 0xFF;

  // Maps `device` on ports first .. first + count - 1. A later mapping overlapping an
  // earlier one wins on the ports they share (a test can put a scripted device over a slot).
  // The device must outlive its mapping.
  void Map(uint16_t first, uint16_t count, IoDevice& device);
  // Removes every mapping of `device`; ports it answered fall back to earlier mappings.
  void Unmap(const IoDevice& device);

  // One byte from / to a port; an unmapped port reads kOpenBusValue and ignores writes.
  // Each access is recorded while tracing, then the after-access hook runs (the Pc
  // delivers interrupts there).
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);

  void SetAfterAccess(std::function<void()> hook) { after_access_ = std::move(hook); }

  // The trace recorder: while on, every access is appended to Trace().
  void SetTracing(bool on) { tracing_ = on; }
  bool Tracing() const { return tracing_; }
  const std::vector<BusAccess>& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }

 private:
  struct Mapping {
    uint16_t first;
    uint32_t end;  // one past the last port
    IoDevice* device;
  };
  // The mapping answering `port`, latest first; nothing for an unmapped port.
  const Mapping* Find(uint16_t port) const;
  void Record(BusAccess access);

  std::vector<Mapping> mappings_;
  std::vector<BusAccess> trace_;
  bool tracing_ = false;
  std::function<void()> after_access_;
};

}  // namespace quorvel::machine
