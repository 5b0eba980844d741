// The storage of a UART's receiver or transmitter: the 16-byte FIFO of the 16550, of which
// the 8250/16450 (and a 16550 with FIFOs off) uses a single place as RBR or THR. The UART
// decides how many places count (its capacity); this only keeps the bytes in order.
//
// Fixed storage, because a byte passes through here on every register access of a
// transfer: no allocation and a constant-time size. The member names follow the standard
// containers this stands in for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel::machine::pc {

class UartFifo {
 public:
  static constexpr std::size_t kCapacity = 16;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // The oldest and the newest byte; the FIFO must not be empty.
  uint8_t front() const { return bytes_[first_]; }
  uint8_t& back() { return bytes_[(first_ + size_ - 1) % kCapacity]; }

  // Appends a byte; a full FIFO is left unchanged (the UART checks its capacity first).
  void push_back(uint8_t byte) {
    if (size_ == kCapacity) return;
    bytes_[(first_ + size_) % kCapacity] = byte;
    ++size_;
  }
  // Drops the oldest byte; an empty FIFO is left unchanged.
  void pop_front() {
    if (size_ == 0) return;
    first_ = (first_ + 1) % kCapacity;
    --size_;
  }
  void clear() {
    first_ = 0;
    size_ = 0;
  }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quorvel::machine::pc
