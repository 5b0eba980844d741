#include "runtime/file_name.h"
#include "tests/support/runtime_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/memory_drive.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using namespace std::string_literals;

// A name and what it resolves to: a full path, or the error number (path then unused).
struct NameCase {
  std::string name;
  std::string path;
  int error = 0;
};

void ExpectResolves(const machine::dos::DosDrive& drive, const NameCase& c) {
  try {
    const Text path = ResolveFileName(c.name, drive, kAnySite);
    EXPECT_EQ(c.error, 0) << "name=" << c.name << " gave " << path;
    EXPECT_EQ(path, c.path) << "name=" << c.name;
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, c.error) << "name=" << c.name;
  }
}

TEST(FileNameTest, ResolvesFromTheRootDirectory) {
  sim::MemoryDrive drive;
  const NameCase cases[] = {
      // bare names, upper-cased a to z only
      {"a.txt", "C:\\A.TXT"},
      {"CORREO.BAT", "C:\\CORREO.BAT"},
      {"correo.bat", "C:\\CORREO.BAT"},
      {"9.TXT", "C:\\9.TXT"},
      {"\x81x.txt", "C:\\\x81X.TXT"},
      {"A B", "C:\\A B"},
      {".TXT", "C:\\.TXT"},
      // drive letter, upper-cased
      {"c:a.txt", "C:\\A.TXT"},
      {"C:\\SUB\\A.TXT", "C:\\SUB\\A.TXT"},
      // both separators, runs of them collapse
      {"sub/a.txt", "C:\\SUB\\A.TXT"},
      {"/sub\\\\a.txt", "C:\\SUB\\A.TXT"},
      // "." and ".." resolved; a leading separator stays under the root
      {"\\A.TXT", "C:\\A.TXT"},
      {"./a.txt", "C:\\A.TXT"},
      {"sub\\..\\a.txt", "C:\\A.TXT"},
      {"sub\\.\\in\\..\\a", "C:\\SUB\\A"},
      // names that end at a directory keep a trailing separator
      {"C:", "C:\\"},
      {"\\", "C:\\"},
      {".", "C:\\"},
      {"sub\\", "C:\\SUB\\"},
      {"sub\\in\\..", "C:\\SUB\\"},
      // empty name
      {"", "", 52},
      // drives other than C:
      {"D:A.TXT", "", 68},
      {"a:\\x", "", 68},
      {"1:X", "", 68},
      {"D:A*B", "", 68},
      // control bytes and the eleven forbidden bytes
      {"\0.TXT"s, "", 64},
      {"A\x1f", "", 64},
      {"A\tB", "", 64},
      {"A\"B", "", 64},
      {"A+B", "", 64},
      {"A,B", "", 64},
      {"AB:C", "", 64},
      {"A:B", "", 68},  // a drive letter A
      {":", "", 64},
      {"A;B", "", 64},
      {"A<B", "", 64},
      {"A=B", "", 64},
      {"A>B", "", 64},
      {"A[B", "", 64},
      {"A]B", "", 64},
      {"A|B", "", 64},
      // patterns
      {"A*.TXT", "", 64},
      {"A?.TXT", "", 64},
      // a second point in one level, "..." included
      {"A.B.C", "", 64},
      {"A..", "", 64},
      {"...", "", 64},
      {"S.1.2\\A", "", 64},
      // ".." above the root
      {"..", "", 64},
      {"\\..\\A.TXT", "", 64},
      {"sub\\..\\..\\a", "", 64},
  };
  for (const NameCase& c : cases) ExpectResolves(drive, c);
}

TEST(FileNameTest, RelativeNamesStartAtTheCurrentDirectory) {
  sim::MemoryDrive drive;
  drive.SetCurrentDirectory("SUB\\IN");
  const NameCase cases[] = {
      {"a.txt", "C:\\SUB\\IN\\A.TXT"},
      {"..\\a.txt", "C:\\SUB\\A.TXT"},
      {"..\\..\\a.txt", "C:\\A.TXT"},
      {"..\\..\\..\\a.txt", "", 64},
      {"\\a.txt", "C:\\A.TXT"},
      {"C:a.txt", "C:\\SUB\\IN\\A.TXT"},
      {"C:/a.txt", "C:\\A.TXT"},
  };
  for (const NameCase& c : cases) ExpectResolves(drive, c);
}

TEST(FileNameTest, DriveWithoutACurrentDirectoryIsUnavailable) {
  sim::MemoryDrive drive;
  drive.SetCurrentDirectoryAvailable(false);
  for (const NameCase& c : {NameCase{"A.TXT", "", 68}, NameCase{"\\A.TXT", "", 68}, NameCase{"", "", 52}}) {
    ExpectResolves(drive, c);
  }
}

TEST(FileNameTest, FullPathIsLimitedTo128Bytes) {
  sim::MemoryDrive drive;
  const std::string level(8, 'A');
  std::string name_of_125;  // "C:\" and 125 bytes: exactly 128
  while (name_of_125.size() + level.size() + 1 <= 125) name_of_125 += level + "\\";
  name_of_125 += std::string(125 - name_of_125.size(), 'B');
  const NameCase cases[] = {
      {name_of_125, "C:\\" + name_of_125},
      {name_of_125 + "B", "", 64},
      // the length counts after "." and ".." are resolved
      {"X\\..\\" + name_of_125, "C:\\" + name_of_125},
  };
  for (const NameCase& c : cases) ExpectResolves(drive, c);
}

}  // namespace
}  // namespace quorvel::rt
