// The ring rules shared by the receive and the transmit buffer, applied to one buffer's
// storage and its head, tail and count fields of ComState (the view owns nothing).
//
// Full and empty are told by the count alone, so a full ring holds exactly `size` bytes:
//   empty: count == 0          full: count >= size
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::serial {

// Advancing an index adds 1 and goes back to 0 on reaching the size (or beyond it).
constexpr uint16_t AdvanceRingIndex(uint16_t index, uint16_t size) {
  const uint32_t next = static_cast<uint32_t>(index) + 1;
  return next >= size ? 0 : static_cast<uint16_t>(next);
}

class RingView {
 public:
  RingView(std::span<uint8_t> storage, uint16_t size, uint16_t& head, uint16_t& tail,
           uint16_t& count)
      : storage_(storage), size_(size), head_(head), tail_(tail), count_(count) {}

  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ >= size_; }

  // Stores `byte` at the head, advances the head, counts it. A full ring takes nothing
  // and is left unchanged (false). Inline: the driver puts and takes every byte it moves.
  bool Put(uint8_t byte) {
    if (Full()) return false;
    // Install gives every ring a block longer than its size; an index outside the storage
    // (a ring whose block is gone) stores nothing rather than writing past it.
    if (head_ >= storage_.size()) return false;
    storage_[head_] = byte;
    head_ = AdvanceRingIndex(head_, size_);
    ++count_;
    return true;
  }
  // Takes the byte at the tail, counts it off, advances the tail. An empty ring gives
  // nothing and is left unchanged.
  std::optional<uint8_t> Take() {
    if (Empty() || tail_ >= storage_.size()) return std::nullopt;
    const uint8_t byte = storage_[tail_];
    --count_;
    tail_ = AdvanceRingIndex(tail_, size_);
    return byte;
  }
  // Head, tail and count to 0 together.
  void Flush();

 private:
  std::span<uint8_t> storage_;
  uint16_t size_;
  uint16_t& head_;
  uint16_t& tail_;
  uint16_t& count_;
};

}  // namespace quorvel::serial
