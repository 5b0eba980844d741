// DOS memory services in 16-byte paragraphs: the program's own block and the blocks that
// parts of the program allocate from what is free. The arena is a model (no host memory
// is reserved); the bytes of an allocated block live in BlockBytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::machine::dos {

inline constexpr uint32_t kParagraphBytes = 16;

class DosMemory {
 public:
  virtual ~DosMemory() = default;

  // Allocates a block of `paragraphs`; its segment, or nothing when the arena cannot
  // supply it (nothing changes then).
  virtual std::optional<uint16_t> Allocate(uint16_t paragraphs) = 0;
  // Gives a block back; a segment that is not an allocated block changes nothing.
  virtual void Free(uint16_t segment) = 0;
  // The storage of an allocated block (paragraphs * 16 bytes); empty for an unknown one.
  virtual std::span<uint8_t> BlockBytes(uint16_t segment) = 0;
};

}  // namespace quorvel::machine::dos
