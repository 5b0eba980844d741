// The divisor and line control values as tables of cases.
#include "serial/line_control.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel::serial {
namespace {

TEST(DivisorForRate, TruncatedQuotientOrNothing) {
  struct Case {
    int32_t rate;
    std::optional<uint16_t> divisor;
  };
  for (const Case c : {
           // the standard rates
           Case{300, 384}, Case{1200, 96}, Case{2400, 48}, Case{9600, 12}, Case{14400, 8},
           Case{19200, 6}, Case{28800, 4}, Case{38400, 3}, Case{57600, 2},
           // truncation
           Case{16800, 6}, Case{65535, 1}, Case{2, 57600},
           // ignored: below 2, upper 16 bits set
           Case{0, std::nullopt}, Case{1, std::nullopt}, Case{-2400, std::nullopt},
           Case{65536, std::nullopt}, Case{115200, std::nullopt},
       }) {
    EXPECT_EQ(DivisorForRate(c.rate), c.divisor) << "rate=" << c.rate;
  }
}

TEST(LineControlValue, FromParityLetterDataAndStopBits) {
  struct Case {
    const char* parity;
    int16_t data, stop;
    uint8_t lcr;
  };
  for (const Case c : {
           // parity letters, either case; anything else is none
           Case{"N", 8, 1, 0x03}, Case{"E", 7, 1, 0x1A}, Case{"e", 7, 1, 0x1A},
           Case{"O", 7, 1, 0x0A}, Case{"M", 7, 2, 0x2E}, Case{"S", 8, 1, 0x3B},
           Case{"Space", 8, 2, 0x3F}, Case{"", 8, 1, 0x03}, Case{"x", 8, 1, 0x03},
           // data bits 5..8, unchecked beyond
           Case{"N", 5, 1, 0x00}, Case{"N", 6, 1, 0x01}, Case{"N", 9, 1, 0x00},
           Case{"N", 4, 1, 0x03},
           // stop bits: odd one, even (0 included) two
           Case{"N", 8, 2, 0x07}, Case{"N", 8, 0, 0x07}, Case{"N", 8, 3, 0x03},
       }) {
    EXPECT_EQ(LineControlValue(ParityCodeOf(c.parity), c.data, c.stop), c.lcr)
        << "parity=" << c.parity << " data=" << c.data << " stop=" << c.stop;
  }
}

}  // namespace
}  // namespace quorvel::serial
