// The memory pool: the upper part of the program's own DOS memory block. The part below
// it (the program's image, data and stack) is never given back; the pool's contents in use
// sit at its bottom, so a shrink can give back everything above them.
#pragma once

#include <cstdint>

#include "machine/dos/dos_arena.h"
#include "runtime/error.h"

namespace quorvel::rt {

// A plausible size for the program's image, data and stack below the pool: 64 KiB.
inline constexpr uint16_t kDefaultImageParagraphs = 0x1000;

class MemoryPool {
 public:
  // `image_paragraphs`: the part of the program's block below the pool; the pool is the
  // rest of the block as the arena holds it now.
  explicit MemoryPool(machine::dos::DosArena& arena,
                      uint16_t image_paragraphs = kDefaultImageParagraphs);

  // Grows (n >= 0) or shrinks (n < 0) the pool by |n| bytes taken in whole 16-byte units,
  // 1 MiB or more counting as 65535 units. A grow stops at the 1 MiB address limit and,
  // when DOS has less to offer, takes the largest size it offers; a shrink stops at the
  // pool's contents and gives the rest back to DOS for other blocks. Gives the pool's size
  // in bytes afterwards. Fails with error 7 when DOS refuses even the largest size it
  // offered (the pool unchanged); a damaged arena or another refusal is an internal
  // failure ("DOS memory-arena error", "Far heap corrupt").
  int32_t PoolResize(int32_t n, Site site);

  int32_t PoolBytes() const;
  // The paragraphs at the pool's bottom that hold live contents and cannot be given back.
  void SetContentsParagraphs(uint16_t paragraphs) { contents_ = paragraphs; }

 private:
  // Asks DOS for a program block of `paragraphs`; false when it had not enough memory,
  // with the largest size it offers in `largest`.
  bool ResizeBlock(uint16_t paragraphs, uint16_t& largest, Site site);

  machine::dos::DosArena& arena_;
  uint16_t image_;
  uint16_t contents_ = 0;
};

}  // namespace quorvel::rt
