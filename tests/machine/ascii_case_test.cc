// The one ASCII case rule: only A-Z and a-z fold, whatever the locale.
#include "machine/ascii_case.h"

#include <gtest/gtest.h>

namespace quorvel::machine {
namespace {

TEST(AsciiCase, OnlyLettersOfAsciiFold) {
  EXPECT_EQ(AsciiUpper(std::string_view("call Door_1 @[`{\x84\xE9")), "CALL DOOR_1 @[`{\x84\xE9");
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('['), '[');
  EXPECT_EQ(AsciiUpper('`'), '`');
  EXPECT_EQ(AsciiUpper('{'), '{');
}

TEST(AsciiCase, Matching) {
  struct Case {
    std::string_view value, other;
    bool same, starts, ends;
  };
  for (const Case& c : {
           Case{"LOCAL", "local", true, true, true},
           Case{"Tty:/dev/ttyS0", "tty:", false, true, false},
           Case{"fd:3,RAW", ",raw", false, false, true},
           Case{"fd", "fd:", false, false, false},  // shorter than the prefix
           Case{"\xC9", "\xE9", false, false, false},  // no folding beyond ASCII
           Case{"", "", true, true, true},
       }) {
    EXPECT_EQ(SameIgnoringCase(c.value, c.other), c.same) << c.value << " / " << c.other;
    EXPECT_EQ(StartsWithIgnoringCase(c.value, c.other), c.starts) << c.value << " / " << c.other;
    EXPECT_EQ(EndsWithIgnoringCase(c.value, c.other), c.ends) << c.value << " / " << c.other;
  }
}

}  // namespace
}  // namespace quorvel::machine
