#include "serial/ring_buffer.h"

namespace quorvel::serial {

bool RingView::Put(uint8_t byte) {
  if (Full()) return false;
  // Install gives every ring a block longer than its size; an index outside the storage
  // (a ring whose block is gone) stores nothing rather than writing past it.
  if (head_ >= storage_.size()) return false;
  storage_[head_] = byte;
  head_ = AdvanceRingIndex(head_, size_);
  ++count_;
  return true;
}

std::optional<uint8_t> RingView::Take() {
  if (Empty() || tail_ >= storage_.size()) return std::nullopt;
  const uint8_t byte = storage_[tail_];
  --count_;
  tail_ = AdvanceRingIndex(tail_, size_);
  return byte;
}

void RingView::Flush() {
  head_ = 0;
  tail_ = 0;
  count_ = 0;
}

}  // namespace quorvel::serial
