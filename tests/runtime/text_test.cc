// Text operations: the command-line text, searching, cutting, joining and the decimal
// text of an integer, with the failures at their edges.
#include "runtime/text.h"
#include "tests/support/runtime_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using namespace std::string_literals;

// The error number an operation raised, or nothing when it returned.
template <typename Operation>
std::optional<int> ErrorOf(Operation&& operation) {
  try {
    operation();
  } catch (const RuntimeError& error) {
    return error.number;
  }
  // An empty result cannot equal any number, so a comparison with 5 also fails when the operation
  // returned normally.
  return std::nullopt;
}

TEST(GetCommandText, JoinsSkipsCutsAndUpperCases) {
  struct Case {
    std::vector<const char*> args;
    Text expected;
  };
  // The first row joins to "2400", two blanks around the empty argument, "AAA", a blank and "B"
  // with its own two blanks, because trailing blanks are kept. A null argument counts as an empty
  // one: its joining blank is then skipped as a leading blank, leaving "X".
  const Case cases[] = {
      // joined by single blanks; empty arguments leave their blanks
      {{"2400", "", "AAA", "B  "}, "2400  AAA B  "},
      {{"2400", "2", "aaa", "bbb"}, "2400 2 AAA BBB"},
      {{}, ""},
      {{nullptr, "x"}, "X"},
      // leading blanks skipped, a tab is not
      {{"", "", "9600", "2", "x", "y"}, "9600 2 X Y"},
      {{"\t9600", "2"}, "\t9600 2"},
      {{" ", "\t"}, "\t"},
      // the copy stops at the first CR
      {{"12\r34", "5"}, "12"},
      {{"\rabc"}, ""},
      // only a to z change case; bytes above 127 stay
      {{"az{`@Z\xe4"}, "AZ{`@Z\xe4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCommandText(c.args), c.expected) << "expected=" << c.expected;
  }
}

TEST(GetCommandText, HoldsNoMoreThanTheTailCapacity) {
  const std::string long_arg(200, 'a');
  const std::vector<const char*> one = {long_arg.c_str()};
  // Text beyond the capacity is cut off without an error.
  EXPECT_EQ(GetCommandText(one), std::string(kCommandTailCapacity, 'A'));

  // The blanks skipped at the front count against the tail's capacity.
  const std::string filler(125, 'b');
  const std::vector<const char*> blanks_first = {"", "", "", filler.c_str()};
  // Three empty arguments give three blanks, so the joined text has 128 bytes. It is cut to the
  // capacity before the blanks are skipped: 126 - 3 leaves 123 letters.
  EXPECT_EQ(GetCommandText(blanks_first), std::string(123, 'B'));
}

TEST(FindText, GivesTheFirstPositionOrZero) {
  struct Case {
    Text haystack;
    Text pattern;
    int expected;
  };
  // Positions count from 1, which leaves 0 free to mean "not found". An empty pattern is found at
  // 1, but only if the haystack is not empty. In "xxABAB" the first "BA" starts at the fourth
  // byte. A NUL is an ordinary byte that can be searched for.
  const Case cases[] = {
      // empty texts
      {"", "", 0},
      {"", "A", 0},
      {"AB", "", 1},
      // exact bytes, no case folding
      {"AB", "b", 0},
      {"AB", "B", 2},
      {"ABAB", "AB", 1},
      {"xxABAB", "BA", 4},
      {"AB", "ABC", 0},
      {"A\0B"s, "\0"s, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.haystack, c.pattern), c.expected)
        << "haystack=" << c.haystack << " pattern=" << c.pattern;
  }
}

TEST(LeftAndMidText, CutOrFailWithFive) {
  struct Case {
    const char* what;
    std::optional<Text> expected;  // nothing: fails with 5
    Text (*cut)();
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in the row. A count
  // past the end is cut to what is there, and a start past the end gives an empty text. A negative
  // count or a start below 1 fails.
  const Case cases[] = {
      {"Left(ABC,-1)", std::nullopt, [] { return LeftText("ABC", -1, kAnySite); }},
      {"Left(ABC,0)", "", [] { return LeftText("ABC", 0, kAnySite); }},
      {"Left(ABC,2)", "AB", [] { return LeftText("ABC", 2, kAnySite); }},
      {"Left(ABC,3)", "ABC", [] { return LeftText("ABC", 3, kAnySite); }},
      {"Left(ABC,9)", "ABC", [] { return LeftText("ABC", 9, kAnySite); }},
      {"Left(,0)", "", [] { return LeftText("", 0, kAnySite); }},
      {"Mid(ABC,4,32767)", "", [] { return MidText("ABC", 4, kToTheEnd, kAnySite); }},
      {"Mid(ABC,0,32767)", std::nullopt, [] { return MidText("ABC", 0, kToTheEnd, kAnySite); }},
      {"Mid(ABC,-5,1)", std::nullopt, [] { return MidText("ABC", -5, 1, kAnySite); }},
      {"Mid(ABC,1,32767)", "ABC", [] { return MidText("ABC", 1, kToTheEnd, kAnySite); }},
      {"Mid(ABC,2,1)", "B", [] { return MidText("ABC", 2, 1, kAnySite); }},
      {"Mid(ABC,2,0)", "", [] { return MidText("ABC", 2, 0, kAnySite); }},
      {"Mid(ABC,2,-1)", std::nullopt, [] { return MidText("ABC", 2, -1, kAnySite); }},
      // a bad count fails even where the start lies beyond the end
      {"Mid(ABC,9,-1)", std::nullopt, [] { return MidText("ABC", 9, -1, kAnySite); }},
      {"Mid(,1,1)", "", [] { return MidText("", 1, 1, kAnySite); }},
  };
  for (const Case& c : cases) {
    // An expected empty text still counts as a value here; only nullopt selects the error branch.
    if (c.expected) {
      EXPECT_EQ(c.cut(), *c.expected) << c.what;
    } else {
      EXPECT_EQ(ErrorOf(c.cut), 5) << c.what;
    }
  }
}

TEST(LeftText, RaisesAtTheCallersSite) {
  // The site is passed in and must come back in the error unchanged, so that a failure points at
  // the caller rather than at the text operation.
  const Site here{CodeModuleTag::Serial, 0x1234};
  try {
    LeftText("ABC", -1, here);
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, 5);
    EXPECT_EQ(error.site, here);
  }
}

TEST(UpperText, ChangesOnlyLowerCaseLetters) {
  EXPECT_EQ(UpperText("", kAnySite), "");
  EXPECT_EQ(UpperText("a.txt", kAnySite), "A.TXT");
  // The backquote and the brace are the neighbours of a and z, so they catch a range that is one
  // too wide. The q after the NUL shows that the text's length decides where the work ends.
  EXPECT_EQ(UpperText("`az{\x81\xe1\0q"s, kAnySite), "`AZ{\x81\xe1\0Q"s);
}

TEST(JoinText, JoinsUpToTheLongestText) {
  EXPECT_EQ(JoinText("", "", kAnySite), "");
  EXPECT_EQ(JoinText("CALL ", "X\0"s, kAnySite), "CALL X\0"s);

  const Text half(kMaxTextLength / 2, 'a');  // 16383 bytes
  // The two parts are 16383 and 16384 bytes, together exactly the 32767 allowed. One more byte
  // must fail.
  const Text rest(kMaxTextLength - half.size(), 'b');
  EXPECT_EQ(JoinText(half, rest, kAnySite).size(), static_cast<size_t>(kMaxTextLength));
  EXPECT_EQ(ErrorOf([&] { JoinText(half, rest + "c", kAnySite); }), 5);
  // An empty second part does not bypass the length check on the first.
  EXPECT_EQ(ErrorOf([&] { JoinText(Text(kMaxTextLength + 1, 'a'), "", kAnySite); }), 5);
}

TEST(TextEquals, ComparesLengthAndBytes) {
  EXPECT_TRUE(TextEquals("", ""));
  EXPECT_TRUE(TextEquals("N", "N"));
  EXPECT_FALSE(TextEquals("N", "n"));
  EXPECT_FALSE(TextEquals("N", "N "));
  // The lengths are 1 and 2, so a trailing NUL makes the texts differ just as a trailing blank
  // does.
  EXPECT_FALSE(TextEquals("N"s, "N\0"s));
}

TEST(IntegerText, HasASignPosition) {
  struct Case {
    int16_t value;
    Text expected;
  };
  // A value of zero or more gets a blank where the minus sign would stand. The lowest value,
  // -32768, is the edge case because its positive counterpart does not fit in int16_t.
  const Case cases[] = {
      {0, " 0"}, {5, " 5"}, {12, " 12"}, {-5, "-5"}, {-12, "-12"},
      {32767, " 32767"}, {-32768, "-32768"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerText(c.value), c.expected) << "value=" << c.value;
  }
}

}  // namespace
}  // namespace quorvel::rt
