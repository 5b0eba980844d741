// The DOS memory arena: conventional memory as a chain of blocks in 16-byte paragraphs,
// each block headed by one paragraph of control record, as DOS keeps it. At start the
// program's own block holds all of it; other parts of the program then allocate blocks
// from what the program gives back. Allocation is first fit, like DOS's default strategy;
// free neighbours are joined at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/dos/dos_memory.h"

namespace quorvel::machine::dos {

// Paragraphs of conventional memory, up to segment A000h.
inline constexpr uint32_t kConventionalParagraphs = 0xA000;
// The 1 MiB address limit in paragraphs: no block reaches beyond it.
inline constexpr uint32_t kAddressLimitParagraphs = 0x10000;
// Each block is preceded by one paragraph of control record.
inline constexpr uint32_t kBlockHeaderParagraphs = 1;

// DOS's answers to a block resize (its error codes 7, 8 and 9).
enum class DosStatus : uint8_t {
  Ok = 0,
  ArenaDamaged = 7,
  InsufficientMemory = 8,
  InvalidBlock = 9,
};

struct ResizeResult {
  DosStatus status = DosStatus::Ok;
  // With InsufficientMemory: the largest size the block can have.
  uint16_t largest = 0;
};

class DosArena final : public DosMemory {
 public:
  // An arena of `paragraphs` (clamped to the 1 MiB limit; at least the program's block
  // header and one paragraph), all of it given to the program's block at start.
  explicit DosArena(uint32_t paragraphs = kConventionalParagraphs);

  std::optional<uint16_t> Allocate(uint16_t paragraphs) override;
  void Free(uint16_t segment) override;
  // The storage stays in place until the block is freed, whatever else is allocated. The
  // program's own block has no modelled storage: empty.
  std::span<uint8_t> BlockBytes(uint16_t segment) override;

  // Sets the program's block to `paragraphs`. Shrinking gives the rest back as free space;
  // growing takes free space right above the block. When there is not enough, nothing
  // changes and the result tells the largest size the block can have.
  ResizeResult ResizeProgramBlock(uint16_t paragraphs);
  uint16_t ProgramSegment() const;
  uint16_t ProgramParagraphs() const;

  // Paragraphs in free blocks (headers not counted), and the largest free block.
  uint32_t FreeParagraphs() const;
  uint16_t LargestFreeBlock() const;
  // Allocated blocks other than the program's own.
  int AllocatedBlockCount() const;

  // Test fault: while set, every resize of the program's block is refused with `status`
  // (InsufficientMemory then offers the block's present size as the largest).
  void RefuseProgramResizes(std::optional<DosStatus> status) { refusal_ = status; }

 private:
  enum class Owner : uint8_t { Program, Allocated, Free };
  struct Block {
    uint32_t segment;     // first paragraph of the block's data; its header is just below
    uint32_t paragraphs;  // data paragraphs, header not counted
    Owner owner;
    std::vector<uint8_t> bytes;  // storage of an allocated block
  };

  Block* Find(uint32_t segment);
  // Joins the free block at `index` with free neighbours.
  void JoinFree(std::size_t index);

  // Sorted by segment; together they cover the arena exactly.
  std::vector<Block> blocks_;
  std::optional<DosStatus> refusal_;
};

}  // namespace quorvel::machine::dos
