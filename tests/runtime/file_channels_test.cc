// File channels over an in-memory drive: opening errors, channel numbers and modes,
// buffering, and what a refused or partial write does to the file and the channel.
#include "runtime/file_channels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/memory_drive.h"
#include "tests/support/runtime_errors.h"

namespace quorvel::rt {
namespace {

using testing::kAnySite;

using machine::dos::DosResult;
using sim::DosService;
using namespace std::string_literals;

// Channels run from 1 to 255, so this is the lowest one. Tests that need the other end use 255.
constexpr int kChannel = 1;

using quorvel::testing::ErrorOf;

// The leading :: is needed. Inside quorvel::rt a plain testing means quorvel::testing, the support
// namespace, and not the test library.
class FileChannelsTest : public ::testing::Test {
 protected:
  FileChannelsTest() {
    drive_.AddFile("C:\\A.TXT", "alpha\r\n");
    drive_.AddFile("C:\\BIG.TXT", std::string(1000, 'b'));
    // The last argument makes the file read-only: it can't be opened for writing, and its bytes
    // must survive the attempt.
    drive_.AddFile("C:\\RO.TXT", "kept\r\n", true);
    drive_.AddDirectory("C:\\SUB");
    drive_.AddFile("C:\\SUB\\B.TXT", "beta");
  }

  // After a failed opening nothing may be held: no channel, no handle.
  void ExpectNothingOpen(const std::string& where) {
    EXPECT_EQ(files_.OpenCount(), 0) << where;
    EXPECT_EQ(drive_.OpenHandles(), 0u) << where;
  }

  // The drive is declared first so that it outlives the channels, which still write their buffers
  // to it when they are destroyed.
  sim::MemoryDrive drive_;
  FileChannels files_{drive_};
};

// The name is a std::string because one case holds a NUL byte. The result matters only when fail
// is set.
struct OpenCase {
  std::string name;
  std::optional<DosService> fail;  // a service made to fail once
  DosResult result = DosResult::Ok;
  int error = 0;
};

TEST_F(FileChannelsTest, OpeningForReadingErrors) {
  // Names are matched without regard to case. The s suffix on the NUL name keeps all five bytes;
  // as a plain literal it would arrive empty and give 52, not 64.
  const OpenCase cases[] = {
      {"A.TXT", {}, DosResult::Ok, 0},
      {"a.txt", {}, DosResult::Ok, 0},
      {"sub\\b.txt", {}, DosResult::Ok, 0},
      // names
      {"", {}, DosResult::Ok, 52},
      {"A*.TXT", {}, DosResult::Ok, 64},
      {"\0.TXT"s, {}, DosResult::Ok, 64},
      {"D:A.TXT", {}, DosResult::Ok, 68},
      // what the drive finds
      {"9.TXT", {}, DosResult::Ok, 53},
      {"NONE\\A.TXT", {}, DosResult::Ok, 76},
      {"SUB", {}, DosResult::Ok, 75},
      {"\\", {}, DosResult::Ok, 75},
      // refusals of the drive
      {"A.TXT", DosService::Open, DosResult::SharingViolation, 70},
      {"A.TXT", DosService::Open, DosResult::LockViolation, 70},
      {"A.TXT", DosService::Open, DosResult::AccessDenied, 75},
      {"A.TXT", DosService::Open, DosResult::TooManyOpenFiles, 53},
      {"A.TXT", DosService::Open, DosResult::DeviceFailure, 57},
  };
  for (const OpenCase& c : cases) {
    // The failure is armed for one call and used up by the opening below, so it does not leak into
    // the next case.
    if (c.fail) drive_.FailNext(*c.fail, c.result);
    EXPECT_EQ(ErrorOf([&] { files_.OpenForReading(c.name, kChannel, kAnySite); }), c.error) << "name=" << c.name;
    if (c.error != 0) {
      ExpectNothingOpen(c.name);
    } else {
      // The channel must be free again, or the next case would get 55 instead of its own result.
      files_.CloseFile(kChannel, kAnySite);
    }
  }
}

TEST_F(FileChannelsTest, OpeningForWritingErrors) {
  // Opening goes by way of Open for an existing file and Create for a missing one, so each refusal
  // is armed on the service that the name will reach. Too many open files gives 67 here but 53
  // when reading.
  const OpenCase cases[] = {
      {"A.TXT", {}, DosResult::Ok, 0},
      {"NEW.TXT", {}, DosResult::Ok, 0},
      {"", {}, DosResult::Ok, 52},
      {"A?", {}, DosResult::Ok, 64},
      {"NONE\\X.TXT", {}, DosResult::Ok, 76},
      {"RO.TXT", {}, DosResult::Ok, 75},
      {"SUB", {}, DosResult::Ok, 75},
      // an existing file refused
      {"A.TXT", DosService::Open, DosResult::SharingViolation, 70},
      {"A.TXT", DosService::Open, DosResult::LockViolation, 70},
      {"A.TXT", DosService::Open, DosResult::WriteProtected, 70},
      {"A.TXT", DosService::Open, DosResult::AccessDenied, 75},
      {"A.TXT", DosService::Open, DosResult::TooManyOpenFiles, 67},
      // a missing file that cannot be created
      {"NEW2.TXT", DosService::Create, DosResult::NoFreeDirectoryEntry, 67},
      {"NEW2.TXT", DosService::Create, DosResult::TooManyOpenFiles, 67},
      {"NEW2.TXT", DosService::Create, DosResult::AccessDenied, 75},
      {"NEW2.TXT", DosService::Create, DosResult::WriteProtected, 70},
  };
  for (const OpenCase& c : cases) {
    if (c.fail) drive_.FailNext(*c.fail, c.result);
    EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting(c.name, kChannel, kAnySite); }), c.error) << "name=" << c.name;
    if (c.error != 0) {
      ExpectNothingOpen(c.name);
    } else {
      files_.CloseFile(kChannel, kAnySite);
    }
  }
  EXPECT_EQ(drive_.FileBytes("C:\\NEW.TXT"), "");
  // A refused creation leaves no file behind.
  EXPECT_EQ(drive_.FileBytes("C:\\NEW2.TXT"), std::nullopt);
  EXPECT_EQ(drive_.FileBytes("C:\\RO.TXT"), "kept\r\n");
}

TEST_F(FileChannelsTest, ChannelNumbersAndModes) {
  // These are the values just outside both ends of 1 to 255, and one beyond each.
  for (const int channel : {0, -1, 256, 1000}) {
    EXPECT_EQ(ErrorOf([&] { files_.OpenForReading("A.TXT", channel, kAnySite); }), 52) << channel;
    EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting("A.TXT", channel, kAnySite); }), 52) << channel;
    EXPECT_EQ(ErrorOf([&] { files_.ReadItem(channel, kAnySite); }), 52) << channel;
    EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(channel, kAnySite); }), 52) << channel;
    EXPECT_EQ(ErrorOf([&] { files_.WriteLine(channel, "x", kAnySite); }), 52) << channel;
    // Closing is the lenient call: a number out of range is ignored, as is a channel that is not
    // open.
    EXPECT_EQ(ErrorOf([&] { files_.CloseFile(channel, kAnySite); }), 0) << channel;
  }
  // a closed channel
  EXPECT_EQ(ErrorOf([&] { files_.ReadItem(kChannel, kAnySite); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(kChannel, kAnySite); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(kChannel, "x", kAnySite); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(kChannel, kAnySite); }), 0);

  // the wrong mode
  files_.OpenForReading("A.TXT", 255, kAnySite);
  files_.OpenForWriting("NEW.TXT", kChannel, kAnySite);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(255, "x", kAnySite); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(kChannel, kAnySite); }), 54);
  // Reading an item from a channel open for writing gives 62, while the other two misuses give 54.
  EXPECT_EQ(ErrorOf([&] { files_.ReadItem(kChannel, kAnySite); }), 62);
  EXPECT_EQ(files_.OpenCount(), 2);
  // The refused calls took nothing from the file, so the first item is still there.
  EXPECT_EQ(files_.ReadItem(255, kAnySite), "alpha");
}

TEST_F(FileChannelsTest, ChannelAlreadyOpenLeavesTheFirstFileOpen) {
  files_.OpenForReading("A.TXT", kChannel, kAnySite);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForReading("SUB\\B.TXT", kChannel, kAnySite); }), 55);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting("NEW.TXT", kChannel, kAnySite); }), 55);
  // The busy channel is noticed before the drive is touched, so the second file is not even
  // created.
  EXPECT_EQ(drive_.FileBytes("C:\\NEW.TXT"), std::nullopt);
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "alpha");
  EXPECT_EQ(files_.OpenCount(), 1);
  EXPECT_EQ(drive_.OpenHandles(), 1u);
}

TEST_F(FileChannelsTest, AFileOpenForWritingIsHeldByItsChannel) {
  files_.OpenForReading("A.TXT", 1, kAnySite);
  EXPECT_EQ(files_.OpenCount(), 1);
  files_.OpenForReading("a.txt", 2, kAnySite);  // two readers are fine
  // The clash is found by the resolved path, not the spelling: "a.txt" and "\\A.TXT" both mean
  // C:\A.TXT.
  EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting("\\A.TXT", 3, kAnySite); }), 55);
  // Both readers must go before the same file can be opened for writing.
  files_.CloseAllFiles(kAnySite);
  files_.OpenForWriting("A.TXT", 1, kAnySite);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForReading("A.TXT", 2, kAnySite); }), 55);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForWriting("A.TXT", 2, kAnySite); }), 55);
  EXPECT_EQ(files_.OpenCount(), 1);
}

TEST_F(FileChannelsTest, WritingReplacesTheFile) {
  // one short line over a 1000-byte file
  files_.OpenForWriting("BIG.TXT", kChannel, kAnySite);
  files_.WriteLine(kChannel, "X", kAnySite);
  files_.CloseFile(kChannel, kAnySite);
  // Three bytes remain. If the old content were not cut, 997 bytes of it would follow.
  EXPECT_EQ(drive_.FileBytes("C:\\BIG.TXT"), "X\r\n");

  // opened and closed without a line: empty
  files_.OpenForWriting("A.TXT", kChannel, kAnySite);
  // No line was written, so the closing alone has to empty the old file.
  files_.CloseFile(kChannel, kAnySite);
  EXPECT_EQ(drive_.FileBytes("C:\\A.TXT"), "");

  // every byte is written as it stands, byte 26 and NUL included; an empty line is CR LF
  files_.OpenForWriting("new.txt", kChannel, kAnySite);
  // The s suffix keeps the NUL and the b after it, four bytes in all. With the two line ends the
  // file has eight.
  files_.WriteLine(kChannel, "a\x1a\0b"s, kAnySite);
  files_.WriteLine(kChannel, "", kAnySite);
  files_.CloseFile(kChannel, kAnySite);
  EXPECT_EQ(drive_.FileBytes("C:\\NEW.TXT"), "a\x1a\0b\r\n\r\n"s);
  EXPECT_EQ(drive_.OpenHandles(), 0u);
}

TEST_F(FileChannelsTest, OneDriveCallPer512Bytes) {
  std::string lines;
  // The lines don't line up with the 512-byte blocks: 102 of them fill 510 bytes, so the 103rd
  // starts in the first block and ends in the second. Each item must still come out whole.
  for (int i = 0; i < 300; ++i) lines += "abc\r\n";  // 1500 bytes
  drive_.AddFile("C:\\LINES.TXT", lines);
  files_.OpenForReading("LINES.TXT", kChannel, kAnySite);
  int items = 0;
  // AtEndOfFile gives 0 while something is left to read. It may have to fetch the next block to
  // know, so it can reach the drive like ReadItem.
  while (files_.AtEndOfFile(kChannel, kAnySite) == 0) {
    EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "abc");
    ++items;
  }
  EXPECT_EQ(items, 300);
  EXPECT_EQ(drive_.Count(DosService::Read), 4u);  // 512, 512, 476, then the end
  files_.CloseFile(kChannel, kAnySite);

  files_.OpenForWriting("OUT.TXT", kChannel, kAnySite);
  files_.WriteLine(kChannel, std::string(1000, 'w'), kAnySite);  // 1002 bytes
  EXPECT_EQ(drive_.Count(DosService::Write), 2u);      // the cut, then the first 512
  // The remaining 1002 - 512 = 490 bytes go out here in a single call.
  files_.CloseFile(kChannel, kAnySite);
  EXPECT_EQ(drive_.Count(DosService::Write), 3u);
  EXPECT_EQ(drive_.FileBytes("C:\\OUT.TXT"), std::string(1000, 'w') + "\r\n");
}

TEST_F(FileChannelsTest, PartialWriteIsDiskFullAndClosingStillCloses) {
  // The capacity is set to the bytes already stored plus 100, so the new file has room for exactly
  // 100.
  drive_.SetCapacity(drive_.FileBytes("C:\\A.TXT")->size() + drive_.FileBytes("C:\\BIG.TXT")->size() +
                     drive_.FileBytes("C:\\RO.TXT")->size() + drive_.FileBytes("C:\\SUB\\B.TXT")->size() + 100);
  files_.OpenForWriting("FULL.TXT", kChannel, kAnySite);
  // The line is longer than the buffer, so a full block of 512 bytes goes to the drive during this
  // call and only 100 of them fit.
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(kChannel, std::string(600, 'f'), kAnySite); }), 61);
  EXPECT_TRUE(files_.IsOpen(kChannel));
  EXPECT_EQ(drive_.FileBytes("C:\\FULL.TXT"), std::string(100, 'f'));
  // Closing tries the buffered bytes again and meets the same full drive. The error is reported,
  // but the handle and the channel are given up all the same.
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(kChannel, kAnySite); }), 61);
  EXPECT_FALSE(files_.IsOpen(kChannel));
  EXPECT_EQ(drive_.OpenHandles(), 0u);
  // the channel can be used again
  files_.OpenForReading("A.TXT", kChannel, kAnySite);
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "alpha");
}

// A refusal, unlike a lasting lack of room, may pass. The buffer must then reach the file once,
// with nothing lost or doubled.
TEST_F(FileChannelsTest, RefusedWriteKeepsTheBufferForTheNextFlush) {
  const struct {
    DosResult result;
    int error;
  } cases[] = {
      {DosResult::AccessDenied, 75},
      {DosResult::SharingViolation, 70},
      {DosResult::LockViolation, 70},
      {DosResult::WriteProtected, 70},
      {DosResult::DiskFull, 61},
      {DosResult::DeviceFailure, 57},
  };
  for (const auto& c : cases) {
    files_.OpenForWriting("OUT.TXT", kChannel, kAnySite);
    // The first flush starts with the write that cuts the file to nothing, so it is this one that
    // fails, before any data has gone out.
    drive_.FailNext(DosService::Write, c.result);  // the cut at the first flush
    // 510 bytes and CR LF make exactly 512, which fills the buffer and forces the flush inside
    // this call.
    EXPECT_EQ(ErrorOf([&] { files_.WriteLine(kChannel, std::string(510, 'r'), kAnySite); }), c.error);
    EXPECT_TRUE(files_.IsOpen(kChannel));
    // The armed failure is used up, so this flush succeeds and writes all 512 bytes.
    files_.CloseFile(kChannel, kAnySite);
    EXPECT_EQ(drive_.FileBytes("C:\\OUT.TXT"), std::string(510, 'r') + "\r\n") << "error=" << c.error;
  }
}

TEST_F(FileChannelsTest, ReadFailureLeavesTheChannelOpenAndUnmoved) {
  files_.OpenForReading("A.TXT", kChannel, kAnySite);
  const struct {
    DosResult result;
    int error;
  } cases[] = {
      {DosResult::AccessDenied, 75},
      {DosResult::SharingViolation, 70},
      {DosResult::LockViolation, 70},
      {DosResult::DeviceFailure, 57},
  };
  for (const auto& c : cases) {
    // Nothing has been buffered yet, because each earlier attempt failed, so every pass reaches
    // the drive again and meets its own failure.
    drive_.FailNext(DosService::Read, c.result);
    EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(kChannel, kAnySite); }), c.error);
    EXPECT_TRUE(files_.IsOpen(kChannel));
  }
  // After four failed reads the position is still at the first byte.
  EXPECT_EQ(files_.ReadItem(kChannel, kAnySite), "alpha");
}

// One bad channel must not keep the others open. The error is held back until the rest are closed,
// and then raised.
TEST_F(FileChannelsTest, CloseAllFilesClosesEveryChannelThenReports) {
  files_.OpenForWriting("ONE.TXT", 1, kAnySite);
  files_.WriteLine(1, "one", kAnySite);
  files_.OpenForReading("A.TXT", 7, kAnySite);
  // The highest channel is used to show that the closing runs to the end of the range after the
  // failure on channel 1.
  files_.OpenForWriting("TWO.TXT", 255, kAnySite);
  files_.WriteLine(255, "two", kAnySite);
  drive_.FailNext(DosService::Write, DosResult::AccessDenied);  // the first flush: ONE.TXT
  EXPECT_EQ(ErrorOf([&] { files_.CloseAllFiles(kAnySite); }), 75);
  EXPECT_EQ(files_.OpenCount(), 0);
  EXPECT_EQ(drive_.OpenHandles(), 0u);
  EXPECT_EQ(drive_.FileBytes("C:\\TWO.TXT"), "two\r\n");
  // With nothing left open a second call has nothing to report, so a failed closing can be
  // repeated.
  EXPECT_EQ(ErrorOf([&] { files_.CloseAllFiles(kAnySite); }), 0);
}

TEST_F(FileChannelsTest, FailingCloseIsADeviceError) {
  files_.OpenForReading("A.TXT", kChannel, kAnySite);
  drive_.FailNext(DosService::Close, DosResult::DeviceFailure);
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(kChannel, kAnySite); }), 57);
  // The channel is freed although the drive refused to close the handle.
  EXPECT_FALSE(files_.IsOpen(kChannel));
}

// Written without the fixture because the channels have to be destroyed before the drive is
// inspected.
TEST(FileChannelsLifetimeTest, DroppingTheChannelsWritesWhatIsBuffered) {
  sim::MemoryDrive drive;
  {
    // The inner block ends the life of the channels while the drive lives on. Their destructor
    // writes the buffered line and gives back the handle.
    FileChannels files(drive);
    files.OpenForWriting("LEFT.TXT", kChannel, kAnySite);
    files.WriteLine(kChannel, "left open", kAnySite);
  }
  EXPECT_EQ(drive.FileBytes("C:\\LEFT.TXT"), "left open\r\n");
  EXPECT_EQ(drive.OpenHandles(), 0u);
}

}  // namespace
}  // namespace quorvel::rt
