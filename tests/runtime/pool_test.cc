/*
 * Shrinks and grows a memory pool that shares one simulated DOS program block with the program
 * image, and checks the pool size returned along with the state of the arena. Shrinking frees
 * paragraphs above the pool for separate blocks, and growing takes back whatever is free there.
 * Sizes are given in bytes but move in 16-byte paragraphs. A request that is too large is cut to
 * what is possible, while a refusal by the arena itself surfaces as an exception.
 */
#include "runtime/pool.h"
#include "tests/support/runtime_errors.h"

#include <gtest/gtest.h>

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using machine::dos::DosArena;
using machine::dos::DosStatus;

// The serial driver's buffers: 4096 and 128 bytes in size/16+1 paragraphs.
constexpr uint16_t kReceiveBlock = 4096 / 16 + 1;
constexpr uint16_t kTransmitBlock = 128 / 16 + 1;
// This is 4288 bytes, or 268 paragraphs. The 64 extra bytes are 4 paragraphs: one more per block
// for the "+1" in its size, and one header per block (257 + 9 + 2 = 268).
constexpr int32_t kDriverShrink = 4096 + 128 + 64;

int ErrorOf(MemoryPool& pool, int32_t n) {
  try {
    pool.PoolResize(n, kAnySite);
  } catch (const RuntimeError& error) {
    return error.number;
  }
  return 0;
}

TEST(PoolResize, ShrinkFor4288BytesMakesRoomForBothBuffers) {
  DosArena arena;
  MemoryPool pool(arena);
  const int32_t full = pool.PoolBytes();
  EXPECT_EQ(pool.PoolResize(-kDriverShrink, kAnySite), full - kDriverShrink);
  // 268 paragraphs came free: the two blocks and their two headers exactly.
  const std::optional<uint16_t> rx = arena.Allocate(kReceiveBlock);
  const std::optional<uint16_t> tx = arena.Allocate(kTransmitBlock);
  EXPECT_TRUE(rx && tx);
  EXPECT_EQ(arena.FreeParagraphs(), 0u);

  // Nothing free right above the pool: a grow takes nothing and does not fail.
  EXPECT_EQ(pool.PoolResize(999999, kAnySite), full - kDriverShrink);
  arena.Free(*rx);
  arena.Free(*tx);
  // With both blocks gone, the same oversized request recovers their headers too, so the pool
  // returns to its full size.
  EXPECT_EQ(pool.PoolResize(999999, kAnySite), full);
  EXPECT_EQ(arena.FreeParagraphs(), 0u);
}

TEST(PoolResize, SizesCountInWholeUnits) {
  struct Case {
    int32_t n;
    int32_t change;  // in bytes, as seen in the pool's size
  };
  const Case cases[] = {
      // shrinks: a remainder takes one more unit
      {-1, -16}, {-16, -16}, {-17, -32}, {0, 0},
      // grows back
      {1, 16}, {17, 32},
  };
  DosArena arena;
  MemoryPool pool(arena);
  pool.PoolResize(-4096, kAnySite);
  // The rows share one pool and run in order, so each change is measured against the size just
  // before it. The first shrink leaves 256 units free, which keeps the grows clear of any limit.
  for (const Case& c : cases) {
    const int32_t before = pool.PoolBytes();
    EXPECT_EQ(pool.PoolResize(c.n, kAnySite) - before, c.change) << "n=" << c.n;
  }
}

TEST(PoolResize, ShrinkStopsAtTheContentsAndAtTheImage) {
  DosArena arena(0x2000);
  MemoryPool pool(arena, 0x1000);
  pool.SetContentsParagraphs(0x100);
  EXPECT_EQ(pool.PoolResize(-999999, kAnySite), 0x100 * 16);
  pool.SetContentsParagraphs(0);
  // INT32_MIN bytes count as 65535 units: as far as the image.
  EXPECT_EQ(pool.PoolResize(INT32_MIN, kAnySite), 0);
  EXPECT_EQ(arena.ProgramParagraphs(), 0x1000);
}

TEST(PoolResize, TinyArenaCannotGiveTheBuffersRoom) {
  // Program image and pool contents leave 100 paragraphs to give back.
  DosArena arena(0x1000 + 0x40 + 100 + 1);
  MemoryPool pool(arena, 0x1000);
  pool.SetContentsParagraphs(0x40);
  EXPECT_EQ(pool.PoolResize(-kDriverShrink, kAnySite), 0x40 * 16);
  // Only 100 paragraphs came free, so the 257-paragraph block fails while the 9-paragraph one
  // still fits. The short shrink itself raised nothing.
  EXPECT_FALSE(arena.Allocate(kReceiveBlock));
  EXPECT_TRUE(arena.Allocate(kTransmitBlock));
}

TEST(PoolResize, GrowStopsAtTheOneMebibyteLimit) {
  DosArena arena(machine::dos::kAddressLimitParagraphs);
  MemoryPool pool(arena, 0);
  pool.PoolResize(-0x8000 * 16, kAnySite);
  EXPECT_EQ(pool.PoolResize(0x7FFFFFFF, kAnySite), 0xFFFF * 16);
  EXPECT_EQ(arena.ProgramSegment() + arena.ProgramParagraphs(), machine::dos::kAddressLimitParagraphs);
}

TEST(PoolResize, RefusalOfTheLargestSizeIsOutOfMemory) {
  DosArena arena;
  MemoryPool pool(arena);
  // Room is freed first so that the later grow has something to ask for and meets the refusal.
  pool.PoolResize(-kDriverShrink, kAnySite);
  const int32_t before = pool.PoolBytes();
  arena.RefuseProgramResizes(DosStatus::InsufficientMemory);
  EXPECT_EQ(ErrorOf(pool, 999999), static_cast<int>(Err::OutOfMemory));
  EXPECT_EQ(pool.PoolBytes(), before);
}

TEST(PoolResize, DamagedArenaIsAnInternalFailure) {
  struct Case {
    DosStatus status;
    InternalFailureKind kind;
  };
  const Case cases[] = {
      {DosStatus::ArenaDamaged, InternalFailureKind::DosMemoryArenaDamaged},
      {DosStatus::InvalidBlock, InternalFailureKind::FarHeapCorrupt},
  };
  for (const Case& c : cases) {
    // Both directions must report the damage, even the grow, which starts with nothing free above
    // the pool.
    for (const int32_t n : {-100, 100}) {
      DosArena arena;
      MemoryPool pool(arena);
      arena.RefuseProgramResizes(c.status);
      try {
        pool.PoolResize(n, kAnySite);
        ADD_FAILURE() << "no failure for status " << static_cast<int>(c.status) << " n=" << n;
      } catch (const InternalFailure& failure) {
        EXPECT_EQ(failure.kind, c.kind) << static_cast<int>(c.status) << " n=" << n;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::rt
