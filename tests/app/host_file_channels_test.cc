// File channels over drive C: on a real temporary directory: what the door's openings do
// to the files a sysop sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/host_drive.h"
#include "runtime/file_channels.h"
#include "tests/host/temp_directory.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using test_support::TempDirectory;

// One channel serves all the tests, so each file must be closed before the next is opened on it.
constexpr int kChannel = 1;

using quorvel::testing::ErrorOf;

// Gives each test a FileChannels over a HostDrive rooted at a fresh temporary directory, with a
// second directory beyond that root for links to lead to. The channels work on the drive by
// reference, so files_ is declared after drive_, and drive_ after root_, whose path it takes.
// Destruction goes the other way round, channels first.
class HostFileChannelsTest : public ::testing::Test {
 protected:
  HostFileChannelsTest() : drive_(host::HostDrive::RootedAt(root_.Path().string())), files_(*drive_) {}

  TempDirectory root_;
  TempDirectory outside_;
  std::unique_ptr<host::HostDrive> drive_;
  FileChannels files_;
};

TEST_F(HostFileChannelsTest, NamesReachFilesWhateverTheirCase) {
  root_.Write("A.TXT", "upper\r\n");
  root_.Write("correo.bat", std::string(1000, 'z'));
  root_.MakeDirectory("Sub");
  root_.Write("Sub/Item.Txt", "CALL JUMP7, rest\r\n");

  files_.OpenForReading("a.txt", kChannel, kAnySite);
  // An item ends at the line end here and at a comma in the next file, where ", rest" is not
  // returned.
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "upper");
  files_.CloseFile(kChannel, kAnySite);

  files_.OpenForReading("\\SUB\\ITEM.TXT", kChannel, kAnySite);
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "CALL JUMP7");
  files_.CloseFile(kChannel, kAnySite);

  // an existing file is replaced under its own name, a new one gets the upper-cased name
  files_.OpenForWriting("CORREO.BAT", kChannel, kAnySite);
  files_.WriteLine(kChannel, "X", kAnySite);
  files_.CloseFile(kChannel, kAnySite);
  // All 1000 old bytes are gone; only the new line and its CR LF remain.
  EXPECT_EQ(root_.Read("correo.bat"), "X\r\n");
  EXPECT_FALSE(root_.Exists("CORREO.BAT"));

  files_.OpenForWriting("sub/new.bat", kChannel, kAnySite);
  files_.CloseFile(kChannel, kAnySite);
  // The directory is found as Sub whatever the case typed, while the new file's own name is
  // upper-cased.
  EXPECT_EQ(root_.Read("Sub/NEW.BAT"), "");
}

TEST_F(HostFileChannelsTest, OpenAndCloseWithoutWritingLeavesAnEmptyFile) {
  root_.Write("BIG.TXT", std::string(1000, 'b'));
  files_.OpenForWriting("BIG.TXT", kChannel, kAnySite);
  files_.CloseFile(kChannel, kAnySite);
  EXPECT_EQ(root_.Read("BIG.TXT"), "");
}

TEST_F(HostFileChannelsTest, OpeningErrors) {
  root_.Write("RO.TXT", "kept");
  chmod((root_ / "RO.TXT").c_str(), 0444);
  root_.MakeDirectory("DIR");
  outside_.Write("secret.txt", "outside");
  std::filesystem::create_symlink(outside_ / "secret.txt", root_ / "LINK.TXT");
  std::filesystem::create_symlink(outside_.Path(), root_ / "OUT");
  const struct {
    std::string name;
    int reading;
    int writing;
  } cases[] = {
      {"RO.TXT", 0, 75},
      {"DIR", 75, 75},
      {"LINK.TXT", 75, 75},
      {"OUT\\SECRET.TXT", 76, 76},
      {"9.TXT", 53, 0},
      {"NODIR\\9.TXT", 76, 76},
      {"\\..\\SECRET.TXT", 64, 64},
  };
  // The numbers are the error codes for reading and for writing, 0 where the opening succeeds.
  // Reading comes first on purpose: 9.TXT gives 53 only while it does not exist, and the opening
  // for writing then creates it.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files_.OpenForReading(c.name, kChannel, kAnySite); }), c.reading) << "name=" << c.name;
    // Closing also follows a failed opening, so the channel is free for the next one, which would
    // otherwise give 55.
    files_.CloseFile(kChannel, kAnySite);
    EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting(c.name, kChannel, kAnySite); }), c.writing) << "name=" << c.name;
    files_.CloseFile(kChannel, kAnySite);
  }
  // Refused openings must change nothing, neither the read-only file nor the one outside the root.
  EXPECT_EQ(root_.Read("RO.TXT"), "kept");
  EXPECT_EQ(outside_.Read("secret.txt"), "outside");
  EXPECT_EQ(root_.Read("9.TXT"), "");
  EXPECT_FALSE(root_.Exists("NODIR"));
}

TEST_F(HostFileChannelsTest, ChannelAlreadyOpenKeepsTheFirstFile) {
  root_.Write("FIRST.TXT", "first\r\n");
  root_.Write("SECOND.TXT", "second\r\n");
  files_.OpenForReading("FIRST.TXT", kChannel, kAnySite);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForReading("SECOND.TXT", kChannel, kAnySite); }), 55);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting("SECOND.TXT", kChannel, kAnySite); }), 55);
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "first");
  // An opening for writing empties a file, so the intact text shows that error 55 came before the
  // file was touched.
  EXPECT_EQ(root_.Read("SECOND.TXT"), "second\r\n");
}

}  // namespace
}  // namespace quorvel::rt
