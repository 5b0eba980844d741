// Item reading over whole files: the bytes of a file, then what a sequence of ReadItem and
// AtEndOfFile calls gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/file_channels.h"
#include "sim/memory_drive.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using namespace std::string_literals;

// One call and its expected outcome.
struct Step {
  enum class Kind { Item, Error, AtEnd };
  Kind kind;
  std::string text;  // Item: the item
  int value = 0;     // Error: the error number; AtEnd: -1 or 0
};

Step Item(std::string text) { return {Step::Kind::Item, std::move(text), 0}; }
Step Fails(int number) { return {Step::Kind::Error, "", number}; }
Step AtEnd(int truth) { return {Step::Kind::AtEnd, "", truth}; }

struct FileCase {
  std::string bytes;
  std::vector<Step> steps;
};

constexpr int kChannel = 1;

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      out += "\\x" + std::to_string(byte);
    }
  }
  return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

void RunSteps(const FileCase& c) {
  sim::MemoryDrive drive;
  drive.AddFile("C:\\ITEMS.TXT", c.bytes);
  FileChannels files(drive);
  files.OpenForReading("ITEMS.TXT", kChannel, kAnySite);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    const std::string where = "file=" + Printable(c.bytes) + " step=" + std::to_string(i);
    try {
      if (step.kind == Step::Kind::AtEnd) {
        EXPECT_EQ(files.AtEndOfFile(kChannel, kAnySite), step.value) << where;
        continue;
      }
      const Text item = files.ReadItem(kChannel, kAnySite);
      EXPECT_EQ(step.kind, Step::Kind::Item) << where << " gave item " << Printable(item);
      EXPECT_EQ(item, step.text) << where;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(step.kind, Step::Kind::Error) << where << " failed with " << error.number;
      EXPECT_EQ(error.number, step.value) << where;
    }
  }
  // A failure leaves the channel open.
  EXPECT_TRUE(files.IsOpen(kChannel)) << "file=" << Printable(c.bytes);
}

TEST(ItemReadingTest, LinesCommasAndBlanks) {
  const FileCase cases[] = {
      {"abc, def\r\n", {Item("abc"), Item("def"), AtEnd(-1), Fails(62)}},
      {"A, B", {Item("A"), Item("B"), Fails(62)}},
      {"a,,b", {Item("a"), Item(""), Item("b")}},
      {"  ,x", {Item(""), Item("x")}},
      {"a,", {Item("a"), AtEnd(-1), Fails(62)}},
      {"\r\n", {AtEnd(0), Item(""), AtEnd(-1)}},
      {"last", {Item("last"), AtEnd(-1), Fails(62)}},
      {"one\r\ntwo\r\n", {Item("one"), Item("two"), AtEnd(-1)}},
      // leading blanks and tabs dropped, trailing blanks dropped, a trailing tab kept
      {"  \t x \t  \r\n", {Item("x \t")}},
      // a carriage return alone ends the item; what follows is the next one
      {"ab\rcd", {Item("ab"), Item("cd")}},
      {"ab\r\n\ncd\r\n", {Item("ab"), Item("cd"), AtEnd(-1)}},
      // only blanks left: not at the end, but nothing to read
      {"line\r\n   ", {Item("line"), AtEnd(0), Fails(62)}},
      {"   ", {AtEnd(0), Fails(62), AtEnd(-1)}},
      {"", {AtEnd(-1), Fails(62)}},
  };
  for (const FileCase& c : cases) RunSteps(c);
}

TEST(ItemReadingTest, LineFeedsAndNulBytesAreDropped) {
  const FileCase cases[] = {
      {"a\nb\r\n", {Item("ab"), AtEnd(-1)}},
      {"a\n\rb\r\n", {Item("ab"), AtEnd(-1)}},
      {"a\n\n\rb", {Item("ab")}},
      // only the first carriage return after line feeds is dropped
      {"a\n\r\rb", {Item("a"), Item("b")}},
      {"\n", {AtEnd(0), Item(""), AtEnd(-1)}},
      {"a\0b\r\n"s, {Item("ab")}},
      {"\0\0"s, {Item(""), Fails(62)}},
  };
  for (const FileCase& c : cases) RunSteps(c);
}

TEST(ItemReadingTest, QuotedItems) {
  const FileCase cases[] = {
      {"  \"x, y\"  \r\n", {Item("x, y"), AtEnd(-1)}},
      // blanks inside the quotes are kept
      {"\"  x  \"\r\n", {Item("  x  ")}},
      {"\"a,\r\nb\"\r\nc", {Item("a,\r\nb"), Item("c")}},
      {"\"a\0b\""s, {Item("ab")}},
      {"\"\",x", {Item(""), Item("x")}},
      // after the closing quote: blanks, then one comma or one line end
      {"\"ab\"   ,cd", {Item("ab"), Item("cd")}},
      {"\"ab\"\rcd", {Item("ab"), Item("cd")}},
      {"\"ab\"cd\r\n", {Item("ab"), Item("cd")}},
      {"\"ab\"\ncd", {Item("ab"), Item("cd")}},
      // the end of the file ends a quoted item
      {"\"abc", {Item("abc"), AtEnd(-1), Fails(62)}},
      // a quote after leading tabs is taken when the value is formed
      {"\t\"a b\" c\r\n", {Item("a b")}},
      {"\t\"a b\r\n", {Item("a b")}},
      {"a\"b\"\r\n", {Item("a\"b\"")}},
      // a quote inside an unquoted item does not hide a comma
      {"\t\"a,b\"\r\n", {Item("a"), Item("b\"")}},
  };
  for (const FileCase& c : cases) RunSteps(c);
}

TEST(ItemReadingTest, ByteTwentySixEndsTheFileForGood) {
  const FileCase cases[] = {
      {"one\r\n\x1atwo\r\n", {Item("one"), AtEnd(-1), Fails(62), AtEnd(-1)}},
      {"ab\x1a,cd", {Item("ab"), AtEnd(-1), Fails(62)}},
      {"\"ab\x1a\"cd", {Item("ab"), AtEnd(-1), Fails(62)}},
      {"\x1a", {AtEnd(-1), Fails(62)}},
      {"  \x1a", {AtEnd(0), Fails(62), AtEnd(-1)}},
  };
  for (const FileCase& c : cases) RunSteps(c);
}

TEST(ItemReadingTest, LongItems) {
  const std::string longest(kMaxTextLength, 'x');
  const std::string crossing(511, 'y');
  const FileCase cases[] = {
      // items cross the 512-byte buffer
      {crossing + ",yz\r\n", {Item(crossing), Item("yz"), AtEnd(-1)}},
      {std::string(1000, ' ') + "z", {Item("z")}},
      // a value may hold 32767 bytes, not one more
      {longest + "\r\nnext", {Item(longest), Item("next")}},
      {longest + "x\r\nnext", {Fails(5)}},
      {"\"" + longest + "\",next", {Item(longest), Item("next")}},
      {"\"" + longest + "x\",next", {Fails(5)}},
  };
  for (const FileCase& c : cases) RunSteps(c);
}

}  // namespace
}  // namespace quorvel::rt
