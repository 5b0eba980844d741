/*
 * Resizes the pool by resizing the program's whole DOS block. The pool's size is not stored: it is
 * worked out from the arena as the block less the image part. A request in bytes becomes units,
 * then a bounded target size for the block; a grow that falls short is tried once more with what
 * DOS offers.
 */
#include "runtime/pool.h"

#include <algorithm>

namespace quorvel::rt {

namespace {

constexpr int64_t kUnitBytes = machine::dos::kParagraphBytes;
constexpr int64_t kUnitLimitBytes = int64_t{1} << 20;  // from 1 MiB on, the unit count saturates
constexpr uint32_t kSaturatedUnits = 0xFFFF;

// |n| in whole 16-byte units, a remainder taking one more.
uint32_t UnitsOf(int32_t n) {
  // Widened before negating, since the magnitude of the lowest int32_t does not fit in 32 bits.
  const int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
  if (magnitude >= kUnitLimitBytes) return kSaturatedUnits;
  return static_cast<uint32_t>((magnitude + kUnitBytes - 1) / kUnitBytes);
}

}  // namespace

MemoryPool::MemoryPool(machine::dos::DosArena& arena, uint16_t image_paragraphs)
    : arena_(arena), image_(image_paragraphs) {}

int32_t MemoryPool::PoolBytes() const {
  const int32_t block = arena_.ProgramParagraphs();
  return std::max(block - image_, 0) * static_cast<int32_t>(kUnitBytes);
}

int32_t MemoryPool::PoolResize(int32_t n, Site site) {
  const uint32_t current = arena_.ProgramParagraphs();
  const uint32_t units = UnitsOf(n);
  uint16_t largest = 0;
  if (n >= 0) {
    const uint32_t limit = machine::dos::kAddressLimitParagraphs - arena_.ProgramSegment();
    // The sum is capped in 32 bits; cast to 16 bits first, it could wrap to a small block.
    const auto wanted = static_cast<uint16_t>(std::min(current + units, limit));
    if (!ResizeBlock(wanted, largest, site)) {
      // Take what there is; DOS never offers less than the block has.
      const auto offered = static_cast<uint16_t>(std::max<uint32_t>(largest, current));
      uint16_t ignored = 0;
      if (!ResizeBlock(offered, ignored, site)) Raise(Err::OutOfMemory, site);
    }
  } else {
    const uint32_t floor = uint32_t{image_} + contents_;
    // Adding units to the floor avoids an unsigned wrap below zero. With floor 4112 and current
    // 5000, 100 units give 4900 and 1000 units stop at 4112. A block already below the floor keeps
    // its size.
    const uint32_t wanted = current > floor + units ? current - units : std::min(floor, current);
    if (!ResizeBlock(static_cast<uint16_t>(wanted), largest, site)) {
      Raise(Err::OutOfMemory, site);
    }
  }
  return PoolBytes();
}

bool MemoryPool::ResizeBlock(uint16_t paragraphs, uint16_t& largest, Site site) {
  const machine::dos::ResizeResult result = arena_.ResizeProgramBlock(paragraphs);
  switch (result.status) {
    case machine::dos::DosStatus::Ok:
      return true;
    case machine::dos::DosStatus::InsufficientMemory:
      largest = result.largest;
      return false;
    case machine::dos::DosStatus::ArenaDamaged:
      RaiseInternal(InternalFailureKind::DosMemoryArenaDamaged, site);
    case machine::dos::DosStatus::InvalidBlock:
      break;
  }
  RaiseInternal(InternalFailureKind::FarHeapCorrupt, site);
}

}  // namespace quorvel::rt
