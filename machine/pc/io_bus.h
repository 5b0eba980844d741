// The PC's I/O port space: byte reads and writes of 16-bit port numbers, devices mapped on
// port ranges, and a recorder of every access so tests can compare exact port traces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "machine/pc/hook.h"

namespace quorvel::machine::pc {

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

  IoBus();

  // Maps `device` on ports first .. first + count - 1. A later mapping overlapping an
  // earlier one wins on the ports they share (a test can put a scripted device over a slot).
  // The device must outlive its mapping.
  void Map(uint16_t first, uint16_t count, IoDevice& device);
  // Removes every mapping of `device`; ports it answered fall back to earlier mappings.
  void Unmap(const IoDevice& device);

  // One byte from / to a port; an unmapped port reads kOpenBusValue and ignores writes.
  // Each access is recorded while tracing, then the after-access hook runs.
  uint8_t Read(uint16_t port) {
    const Slot& slot = SlotOf(port);
    const uint8_t value = slot.device != nullptr
                              ? slot.device->Read(static_cast<uint16_t>(port - slot.first))
                              : kOpenBusValue;
    if (tracing_) Record(BusAccess::In(port, value));
    AfterAccess();
    return value;
  }
  void Write(uint16_t port, uint8_t value) {
    // Recorded before the device acts, so a device that causes further accesses (through
    // the interrupt delivery that follows) shows them after this one.
    if (tracing_) Record(BusAccess::Out(port, value));
    const Slot& slot = SlotOf(port);
    if (slot.device != nullptr) slot.device->Write(static_cast<uint16_t>(port - slot.first), value);
    AfterAccess();
  }

  // Replaces what runs after every access (the Pc delivers interrupts there); a hook with
  // no function runs nothing.
  void SetAfterAccess(Hook<> hook) { after_access_ = hook; }

  // --- For tests: the trace recorder ---------------------------------------------------
  // While on, every access is appended to Trace().
  void SetTracing(bool on) { tracing_ = on; }
  const std::vector<BusAccess>& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }

 private:
  struct Mapping {
    uint16_t first;
    uint32_t end;  // one past the last port
    IoDevice* device;
  };
  // Who answers one port: the device and the first port of its mapping.
  struct Slot {
    IoDevice* device = nullptr;
    uint16_t first = 0;
  };
  // The port space in pages of 256 ports, so an access finds its device with two loads
  // and no search. A page where nothing is mapped is the shared empty page; the PC maps
  // only a few (20h-21h, 2E8h-2FFh, 3E8h-3FFh).
  static constexpr int kPageBits = 8;
  static constexpr size_t kPageSize = size_t{1} << kPageBits;
  static constexpr size_t kPageCount = size_t{1} << (16 - kPageBits);
  using Page = std::array<Slot, kPageSize>;

  const Slot& SlotOf(uint16_t port) const {
    return (*pages_[port >> kPageBits])[port & (kPageSize - 1)];
  }
  // Enters `mapping` into the page table over what its ports had.
  void Enter(const Mapping& mapping);
  void Record(BusAccess access);
  void AfterAccess() { after_access_(); }

  // The mappings in the order made: the source the page table is built from.
  std::vector<Mapping> mappings_;
  // What every port of an unmapped page answers: nobody.
  static Page empty_page_;
  std::array<Page*, kPageCount> pages_{};
  std::vector<std::unique_ptr<Page>> owned_pages_;
  std::vector<BusAccess> trace_;
  bool tracing_ = false;
  Hook<> after_access_;
};

}  // namespace quorvel::machine::pc
