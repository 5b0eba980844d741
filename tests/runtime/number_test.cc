// The number-reading rule and the conversions to the door's integers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/text.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using namespace std::string_literals;

constexpr int kNoError = 0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A text and what reading it gives: a value, or the number of the error it raises.
struct ReadCase {
  Text text;
  double value;
  int error = kNoError;
};

void ExpectReads(const ReadCase& c) {
  try {
    const double value = TextValue(c.text, kAnySite);
    EXPECT_EQ(c.error, kNoError) << "text=" << c.text << " gave " << value;
    EXPECT_EQ(value, c.value) << "text=" << c.text;
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, c.error) << "text=" << c.text;
  }
}

TEST(TextValue, ReadsDecimalNumbers) {
  const ReadCase cases[] = {
      // no number at the start
      {"", 0}, {"X3", 0}, {"-", 0}, {".", 0}, {"+", 0}, {"--5", 0}, {"+-5", 0},
      // plain numbers, the rest of the text ignored
      {"3", 3}, {"3X", 3}, {"2400", 2400}, {"-12", -12}, {"+7", 7}, {"007", 7},
      {"2400.5", 2400.5}, {".5", 0.5}, {"5.", 5}, {"-.25", -0.25},
      // a second point or a sign after the mantissa ends the number
      {"1.2.3", 1.2}, {"1-2", 1}, {"1+2", 1},
      // leading blanks, tabs and LFs; a leading CR is skipped by the decimal scan
      {" \t\n42", 42}, {"\r42", 42},
      // blanks, tabs, CRs and LFs anywhere inside
      {" 1 2", 12}, {"- 5", -5}, {"1\r\n2\t3", 123}, {"1 . 5 E 1", 15}, {"1E - 2", 0.01},
      // exponents: E or D in either case, optional sign, possibly without digits
      {"1.5E1", 15}, {"1D2", 100}, {"1d2", 100}, {"1e+2", 100}, {"25E-1", 2.5},
      {"1E", 1}, {"1E+", 1}, {"1E+-2", 1}, {"1E2E3", 100}, {"1E2.5", 100}, {"E5", 0},
      // zero, however written, is a plain 0
      {"0", 0}, {"-0", 0}, {"0.000", 0}, {"0E999", 0}, {"-0E-999", 0},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, GivesTheCorrectlyRoundedDouble) {
  const ReadCase cases[] = {
      // values that digit-by-digit arithmetic gets wrong
      {"0.1", 0.1}, {"0.3", 0.3}, {"123456.789", 123456.789}, {"1.1E-10", 1.1E-10},
      {"9007199254740993.1", 9007199254740994.0},
      {"1.7976931348623157E308", DBL_MAX}, {"2.2250738585072014E-308", DBL_MIN},
      {"4.9E-324", 4.9E-324},
      // a tie rounds to even
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      // only 18 significant digits count: the 19th and later ones are dropped, so a
      // value just above a tie is read as the tie itself
      {"9007199254740993.001", 9007199254740992.0},
      {"9007199254740993001E-3", 9007199254740992.0},
      {"1234567890123456789012", 1234567890123456780000.0},
      {"0.0000000000123456789012345678999", 1.23456789012345678E-11},
      {"000000000000000000000000001", 1},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, FailsBeyondTheDoubleRange) {
  const ReadCase cases[] = {
      // overflow fails with 6
      {"1E999", 0, 6}, {"-1E999", 0, 6}, {"1.8E308", 0, 6}, {"1E309", 0, 6},
      {"1E99999999999999999999", 0, 6}, {"0.01E311", 0, 6},
      {"1E308", 1E308}, {"1000E305", 1E308}, {"0.001E311", 1E308},
      // underflow gives 0
      {"1E-999", 0}, {"2E-324", 0}, {"1E-99999999999999999999", 0}, {"-1E-400", 0},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, ReadsHexadecimalAndOctalNumbers) {
  const ReadCase cases[] = {
      {"&H1F", 31}, {"&h1f", 31}, {"&HaB", 171}, {"&O17", 15}, {"&o17", 15}, {"&17", 15},
      // no digit
      {"&", 0}, {"&H", 0}, {"&O", 0}, {"&HG", 0}, {"&8", 0}, {"&H-", 0},
      // 16-bit patterns are 16-bit two's complement, wider ones 32-bit
      {"&HFFFF", -1}, {"&H8000", -32768}, {"&H7FFF", 32767}, {"&H10000", 65536},
      {"&HFFFFFFFF", -1}, {"&H80000000", -2147483648.0}, {"&H7FFFFFFF", 2147483647},
      {"&O177777", -1}, {"&37777777777", -1},
      // an optional sign before the digits
      {"&H-1", -1}, {"&H+10", 16}, {"&H-FFFF", 1}, {"&-7", -7}, {"&H-0", 0},
      // leading blanks before the "&", none after it; digits end the number
      {" \t&H10", 16}, {"&H 10", 0}, {"&H1 0", 1}, {"&18", 1}, {"&H1FG", 31},
      {"&H1E2", 482},
      // leading zeros do not count against the 32 bits; more than 32 bits fail with 6
      {"&H0000000000000010", 16}, {"&H100000000", 0, 6}, {"&O40000000000", 0, 6},
      {"&H123456789ABCDEF0", 0, 6},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, ChecksTheSuffix) {
  const ReadCase cases[] = {
      // "%" needs a 16-bit integer
      {"12%", 12}, {"-32768%", -32768}, {"32767%", 32767}, {"1.5%", 0, 13},
      {"70000%", 0, 13}, {"32768%", 0, 13}, {"-32769%", 0, 13}, {"1E2%", 0, 13},
      {"5.%", 0, 13}, {".%", 0, 13}, {"%", 0}, {"12 %", 12}, {"1.5 %", 0, 13},
      {"&HFFFF%", -1}, {"&H10000%", 0, 13},
      // "&" needs a 32-bit integer
      {"70000&", 70000}, {"-2147483648&", -2147483648.0}, {"2147483648&", 0, 13},
      {"1.5&", 0, 13}, {"1D1&", 0, 13}, {"&HFFFFFFFF&", -1},
      // "#" and "!" are accepted and ignored
      {"1.5#", 1.5}, {"1.5!", 1.5}, {"1E400#", 0, 6},
      // the suffix is the byte right after the number, not after a radix number's blank
      {"&H10000 %", 65536}, {"1.5X%", 1.5},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, ExaminesAtMost255Bytes) {
  const ReadCase cases[] = {
      {std::string(254, ' ') + "12", 1},
      {std::string(255, ' ') + "7", 0},
      {"1" + std::string(253, ' ') + "23", 12},
      // a suffix past the examined bytes is not looked at
      {std::string(252, ' ') + "1.5%", 1.5},
      {std::string(251, ' ') + "1.5%", 0, 13},
      {"&H" + std::string(252, '0') + "1F", 1},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

TEST(TextValue, NeverGivesNegativeZero) {
  for (const Text& text : {"-0"s, "-0.0E5"s, "&H-0"s, "-1E-999"s}) {
    EXPECT_FALSE(std::signbit(TextValue(text, kAnySite))) << "text=" << text;
  }
}

// A conversion and what it gives: a value, or the number of the error it raises.
struct ConversionCase {
  double input;
  int64_t value;
  int error = kNoError;
};

template <typename Convert>
void ExpectConverts(const char* name, Convert convert, const ConversionCase& c) {
  try {
    const int64_t value = convert(c.input, kAnySite);
    EXPECT_EQ(c.error, kNoError) << name << "(" << c.input << ") gave " << value;
    EXPECT_EQ(value, c.value) << name << "(" << c.input << ")";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, c.error) << name << "(" << c.input << ")";
  }
}

TEST(RoundToInt16, RoundsHalvesToEvenThenTestsTheRange) {
  const ConversionCase cases[] = {
      // halves go to the even neighbour
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {-0.5, 0}, {1.5, 2},
      // everything else to the nearest
      {2.4999999999999996, 2}, {0.49999999999999994, 0}, {2.6, 3}, {-2.6, -3},
      {-1E-300, 0},
      // the range test comes after the rounding
      {32767.4, 32767}, {32767.5, 0, 6}, {-32768.4, -32768}, {-32768.5, -32768},
      {-32768.6, 0, 6}, {-32769.5, 0, 6}, {1E300, 0, 6},
      // invalid operands
      {kNaN, 0, 6}, {kInfinity, 0, 6}, {-kInfinity, 0, 6},
  };
  for (const ConversionCase& c : cases) ExpectConverts("RoundToInt16", RoundToInt16, c);
}

TEST(FloorToInt16, RoundsDownThenTestsTheRange) {
  const ConversionCase cases[] = {
      {2.7, 2}, {2.0, 2}, {-0.5, -1}, {-2.0, -2}, {-1E-300, -1}, {0.0, 0},
      {32767.9, 32767}, {32768.0, 0, 6}, {-32768.0, -32768}, {-32768.1, 0, 6},
      {kNaN, 0, 6}, {kInfinity, 0, 6}, {-kInfinity, 0, 6},
  };
  for (const ConversionCase& c : cases) ExpectConverts("FloorToInt16", FloorToInt16, c);
}

TEST(RoundToInt32, RoundsHalvesToEvenThenTestsTheRange) {
  const ConversionCase cases[] = {
      {2400.5, 2400}, {2401.5, 2402}, {2400.4, 2400}, {-2400.5, -2400}, {115200, 115200},
      {2147483647.4, 2147483647}, {2147483647.5, 0, 6}, {2147483648.0, 0, 6},
      {-2147483648.5, -2147483648}, {-2147483648.6, 0, 6}, {-2147483649.0, 0, 6},
      {kNaN, 0, 6}, {kInfinity, 0, 6},
  };
  for (const ConversionCase& c : cases) ExpectConverts("RoundToInt32", RoundToInt32, c);
}

TEST(Conversions, ReadARateAndAPortAsTheDoorDoes) {
  EXPECT_EQ(RoundToInt32(TextValue("2400.5", kAnySite), kAnySite), 2400);
  EXPECT_EQ(FloorToInt16(TextValue("2X", kAnySite), kAnySite), 2);
  EXPECT_EQ(RoundToInt16(TextValue("3", kAnySite), kAnySite), 3);
}

}  // namespace
}  // namespace quorvel::rt
