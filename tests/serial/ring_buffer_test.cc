// The ring rules: full at exactly size bytes, empty read gives nothing, indices wrap.
#include "serial/ring_buffer.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::serial {
namespace {

// Holds the storage, indices and count that each short-lived RingView works on, so state carries
// over from one View call to the next while the tests inspect it directly.
struct Ring {
  std::array<uint8_t, 8> storage{};
  uint16_t head = 0, tail = 0, count = 0;
  RingView View(uint16_t size) { return RingView(storage, size, head, tail, count); }
};

TEST(RingView, FullRingHoldsExactlySizeBytesAndRefusesTheNext) {
  Ring r;
  for (uint8_t b = 1; b <= 4; ++b) EXPECT_TRUE(r.View(4).Put(b));
  EXPECT_TRUE(r.View(4).Full());
  EXPECT_FALSE(r.View(4).Put(9));
  EXPECT_EQ(r.count, 4);
  // The head has wrapped back to the tail, as in an empty ring; only the count tells full from
  // empty.
  EXPECT_EQ(r.head, 0);
  EXPECT_EQ(r.storage[0], 1);
}

TEST(RingView, EmptyRingGivesNothingAndStaysAsItWas) {
  Ring r;
  r.head = r.tail = 3;
  EXPECT_EQ(r.View(4).Take(), std::nullopt);
  EXPECT_EQ(r.tail, 3);
  EXPECT_EQ(r.count, 0);
}

TEST(RingView, IndicesWrapToZeroAndBytesKeepTheirOrder) {
  Ring r;
  std::vector<uint8_t> out;
  for (uint8_t b = 0; b < 10; ++b) {
    r.View(3).Put(b);
    // Draining after every second byte keeps the three-byte ring from filling, so no Put is
    // refused.
    if (b % 2 == 1) {
      while (const auto taken = r.View(3).Take()) out.push_back(*taken);
    }
  }
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(AdvanceRingIndex(2, 3), 0);
  EXPECT_EQ(AdvanceRingIndex(65534, 65535), 0);
}

}  // namespace
}  // namespace quorvel::serial
