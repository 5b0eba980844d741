/*
 * Keeps DOS memory as a list of blocks in address order, each behind its own header, with the
 * program's block first. Allocate splits a free block, while Free and ResizeProgramBlock hand
 * space back through JoinFree. No two free blocks stay neighbours, so a resize need look only at
 * the block just after the program. Only allocated blocks hold bytes here.
 */
#include "machine/dos/dos_arena.h"

#include <algorithm>

namespace quorvel::machine::dos {

namespace {
// The program's block header sits at the arena's first paragraph.
constexpr uint32_t kProgramSegment = kBlockHeaderParagraphs;
constexpr uint32_t kMinimumArena = kBlockHeaderParagraphs + 1;
}  // namespace

// The program starts out owning the whole arena, so Allocate finds nothing until
// ResizeProgramBlock shrinks it.
DosArena::DosArena(uint32_t paragraphs) {
  const uint32_t total = std::clamp(paragraphs, kMinimumArena, kAddressLimitParagraphs);
  blocks_.push_back(Block{kProgramSegment, total - kBlockHeaderParagraphs, Owner::Program, {}});
}

std::optional<uint16_t> DosArena::Allocate(uint16_t paragraphs) {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // First fit from the lowest segment; a request for 0 paragraphs takes the first free block,
    // even one with no data.
    if (blocks_[i].owner != Owner::Free || blocks_[i].paragraphs < paragraphs) continue;
    const uint32_t segment = blocks_[i].segment;
    const uint32_t spare = blocks_[i].paragraphs - paragraphs;
    blocks_[i].owner = Owner::Allocated;
    blocks_[i].paragraphs = paragraphs;
    blocks_[i].bytes.assign(static_cast<std::size_t>(paragraphs) * kParagraphBytes, 0);
    // With a one-paragraph header, taking 4 of 10 paragraphs at segment 100 leaves 5 free at 105.
    if (spare > 0) {
      // The rest stays free behind a header of its own (possibly with no data paragraph).
      const uint32_t rest_segment = segment + paragraphs + kBlockHeaderParagraphs;
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     Block{rest_segment, spare - kBlockHeaderParagraphs, Owner::Free, {}});
    }
    return static_cast<uint16_t>(segment);
  }
  return std::nullopt;
}

void DosArena::Free(uint16_t segment) {
  Block* block = Find(segment);
  // An unknown segment, the program's own or one already freed changes nothing.
  if (block == nullptr || block->owner != Owner::Allocated) return;
  block->owner = Owner::Free;
  block->bytes.clear();
  JoinFree(static_cast<std::size_t>(block - blocks_.data()));
}

std::span<uint8_t> DosArena::BlockBytes(uint16_t segment) {
  Block* block = Find(segment);
  if (block == nullptr || block->owner != Owner::Allocated) return {};
  return block->bytes;
}

ResizeResult DosArena::ResizeProgramBlock(uint16_t paragraphs) {
  Block& program = blocks_.front();
  // While a refusal is set even the current size is turned down, and that size is reported as the
  // limit.
  if (refusal_) {
    return ResizeResult{*refusal_, static_cast<uint16_t>(program.paragraphs)};
  }
  const bool next_free = blocks_.size() > 1 && blocks_[1].owner == Owner::Free;
  // The neighbour's header counts too, since joining frees it: 20 and 9 paragraphs with a
  // one-paragraph header reach 30.
  const uint32_t reachable =
      program.paragraphs + (next_free ? kBlockHeaderParagraphs + blocks_[1].paragraphs : 0);
  if (paragraphs > reachable) {
    return ResizeResult{DosStatus::InsufficientMemory, static_cast<uint16_t>(reachable)};
  }
  if (paragraphs == program.paragraphs) return ResizeResult{};
  // Take the free neighbour in whole, then give back what lies above the new size.
  if (next_free) blocks_.erase(blocks_.begin() + 1);
  program.paragraphs = paragraphs;
  const uint32_t spare = reachable - paragraphs;
  if (spare > 0) {
    // The insert may reallocate the list and invalidate `program`, so its last use comes before
    // it.
    const uint32_t rest_segment = program.segment + paragraphs + kBlockHeaderParagraphs;
    blocks_.insert(blocks_.begin() + 1,
                   Block{rest_segment, spare - kBlockHeaderParagraphs, Owner::Free, {}});
    JoinFree(1);
  }
  return ResizeResult{};
}

uint16_t DosArena::ProgramSegment() const { return static_cast<uint16_t>(blocks_.front().segment); }

uint16_t DosArena::ProgramParagraphs() const {
  return static_cast<uint16_t>(blocks_.front().paragraphs);
}

uint32_t DosArena::FreeParagraphs() const {
  uint32_t total = 0;
  for (const Block& block : blocks_) {
    if (block.owner == Owner::Free) total += block.paragraphs;
  }
  return total;
}

// Gives 0 both when nothing is free and when the free blocks are bare headers.
uint16_t DosArena::LargestFreeBlock() const {
  uint32_t largest = 0;
  for (const Block& block : blocks_) {
    if (block.owner == Owner::Free) largest = std::max(largest, block.paragraphs);
  }
  return static_cast<uint16_t>(largest);
}

int DosArena::AllocatedBlockCount() const {
  return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(),
                                        [](const Block& b) { return b.owner == Owner::Allocated; }));
}

// Matches only a block's first data segment, not one inside it; the pointer lasts until blocks_
// next grows or shrinks.
DosArena::Block* DosArena::Find(uint32_t segment) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [segment](const Block& b) { return b.segment == segment; });
  return it == blocks_.end() ? nullptr : &*it;
}

void DosArena::JoinFree(std::size_t index) {
  // Absorb free blocks that follow, then let a free block before absorb this one.
  while (index + 1 < blocks_.size() && blocks_[index + 1].owner == Owner::Free) {
    blocks_[index].paragraphs += kBlockHeaderParagraphs + blocks_[index + 1].paragraphs;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  }
  // One step back is enough, because the block before that one is not free.
  if (index > 0 && blocks_[index - 1].owner == Owner::Free) {
    blocks_[index - 1].paragraphs += kBlockHeaderParagraphs + blocks_[index].paragraphs;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

}  // namespace quorvel::machine::dos
