/*
 * Exercises the allocator that shares a fixed run of paragraphs between one program block and the
 * blocks allocated above it. The program block starts with all the space, so a test must shrink it
 * before Allocate can succeed. Sizes leave out the header that stands before each block, which is
 * why the expected numbers are often one less than the space given up. Freed neighbours merge, and
 * the program block can grow back only over free space that touches it.
 */
#include "machine/dos/dos_arena.h"

#include <gtest/gtest.h>

namespace quorvel::machine {
namespace {

// A 1000-paragraph arena: the program's block header, then 999 paragraphs of block.
constexpr uint32_t kArena = 1000;

TEST(DosArena, ProgramBlockHoldsTheWholeArenaAtStart) {
  machine::dos::DosArena arena(kArena);
  EXPECT_EQ(arena.ProgramParagraphs(), kArena - machine::dos::kBlockHeaderParagraphs);
  EXPECT_EQ(arena.FreeParagraphs(), 0u);
  EXPECT_FALSE(arena.Allocate(1));
}

TEST(DosArena, ShrunkSpaceIsAllocatedWithOneHeaderPerBlock) {
  machine::dos::DosArena arena(kArena);
  ASSERT_EQ(arena.ResizeProgramBlock(899).status, machine::dos::DosStatus::Ok);
  // 100 paragraphs came free: one header and 99 of block.
  EXPECT_EQ(arena.FreeParagraphs(), 99u);
  const std::optional<uint16_t> a = arena.Allocate(49);
  const std::optional<uint16_t> b = arena.Allocate(49);
  ASSERT_TRUE(a && b);
  // A segment names the first paragraph after the header, so the next block starts 49 + 1 further
  // on.
  EXPECT_EQ(*b, *a + 50);
  EXPECT_FALSE(arena.Allocate(1));  // the second block took the rest exactly
  EXPECT_EQ(arena.BlockBytes(*a).size(), 49u * machine::dos::kParagraphBytes);
  // Only the exact start of an allocated block gives bytes, not the program's own segment nor one
  // inside a block.
  EXPECT_TRUE(arena.BlockBytes(arena.ProgramSegment()).empty());
  EXPECT_TRUE(arena.BlockBytes(*a + 1).empty());
}

TEST(DosArena, FreedBlocksJoinAndFirstFitReusesThem) {
  machine::dos::DosArena arena(kArena);
  ASSERT_EQ(arena.ResizeProgramBlock(899).status, machine::dos::DosStatus::Ok);
  const uint16_t a = *arena.Allocate(10);
  const uint16_t b = *arena.Allocate(10);
  const uint16_t c = *arena.Allocate(10);
  arena.Free(b);
  arena.Free(b);  // a second free changes nothing
  EXPECT_EQ(arena.Allocate(10), b);
  arena.Free(a);
  arena.Free(b);
  // 10 + 1 + 10 = 21 fills the hole exactly, since c is still allocated above it.
  EXPECT_EQ(arena.Allocate(21), a);  // a and b joined across b's header
  arena.Free(a);
  arena.Free(c);
  EXPECT_EQ(arena.AllocatedBlockCount(), 0);
  EXPECT_EQ(arena.LargestFreeBlock(), 99);
}

TEST(DosArena, ProgramBlockGrowsOnlyIntoFreeSpaceRightAbove) {
  machine::dos::DosArena arena(kArena);
  ASSERT_EQ(arena.ResizeProgramBlock(800).status, machine::dos::DosStatus::Ok);
  const uint16_t low = *arena.Allocate(50);
  // 147 paragraphs are still free above the low block, more than the 100 wanted, but they do not
  // touch the program block.
  machine::dos::ResizeResult grow = arena.ResizeProgramBlock(900);
  EXPECT_EQ(grow.status, machine::dos::DosStatus::InsufficientMemory);
  EXPECT_EQ(grow.largest, 800);
  EXPECT_EQ(arena.ProgramParagraphs(), 800);

  arena.Free(low);
  // Even with all else free, the block's own header keeps it from 1000; the size reported back,
  // 999, must then be accepted.
  grow = arena.ResizeProgramBlock(kArena);
  EXPECT_EQ(grow.status, machine::dos::DosStatus::InsufficientMemory);
  EXPECT_EQ(grow.largest, kArena - machine::dos::kBlockHeaderParagraphs);
  EXPECT_EQ(arena.ResizeProgramBlock(grow.largest).status, machine::dos::DosStatus::Ok);
  EXPECT_EQ(arena.FreeParagraphs(), 0u);
}

TEST(DosArena, InjectedRefusalChangesNothing) {
  machine::dos::DosArena arena(kArena);
  arena.RefuseProgramResizes(machine::dos::DosStatus::ArenaDamaged);
  // Shrinking to 10 would otherwise succeed, so the status can only come from the injected
  // refusal.
  EXPECT_EQ(arena.ResizeProgramBlock(10).status, machine::dos::DosStatus::ArenaDamaged);
  EXPECT_EQ(arena.ProgramParagraphs(), kArena - machine::dos::kBlockHeaderParagraphs);
}

}  // namespace
}  // namespace quorvel::machine
