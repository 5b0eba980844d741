// Drive C: on a real temporary directory: case-insensitive matching, new names, the
// DOS conditions of errno, and that nothing outside the root can be reached.
#include "host/host_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/host/temp_directory.h"

namespace quorvel::host {
namespace {

using test_support::TempDirectory;

// Runs each test on a drive rooted at a temporary directory. Files are laid out and checked
// through root_ with host names, while the drive is given DOS paths, so the tests compare the two
// views of the same files.
class HostDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = HostDrive::RootedAt(root_.Path().string());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses a null drive_.
    ASSERT_NE(drive_, nullptr);
  }

  // The whole file behind a path, read through the drive; nothing when it will not open.
  std::optional<std::string> ReadThrough(const std::string& path) {
    const machine::dos::DosOpened opened = drive_->Open(path, machine::dos::DosAccess::ReadOnly);
    if (opened.result != machine::dos::DosResult::Ok) return std::nullopt;
    std::string bytes;
    std::array<uint8_t, 7> chunk{};
    // The loop ends at the first read that transfers nothing. With the 7-byte chunk, "B upper"
    // takes one full read and then an empty one; longer contents would come in pieces and rely on
    // the file position moving on.
    for (machine::dos::DosTransferred read; (read = drive_->Read(opened.handle, chunk)).count > 0;) {
      bytes.append(chunk.begin(), chunk.begin() + read.count);
    }
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(drive_->Close(opened.handle), machine::dos::DosResult::Ok);
    return bytes;
  }

  void WriteThrough(machine::dos::DosHandle handle, std::string_view bytes) {
    // The span views the caller's characters without copying them, so bytes has to outlive only
    // this call.
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const machine::dos::DosTransferred written = drive_->Write(handle, span);
    EXPECT_EQ(written.result, machine::dos::DosResult::Ok);
    EXPECT_EQ(written.count, bytes.size());
  }

  TempDirectory root_;
  TempDirectory outside_;
  // Declared after root_, so the drive is destroyed before the directory object it is rooted at.
  std::unique_ptr<HostDrive> drive_;
};

TEST_F(HostDriveTest, LevelsMatchIgnoringCaseAndExactSpellingWins) {
  root_.Write("correo.bat", "lower");
  root_.MakeDirectory("Sub/Inner");
  root_.Write("Sub/Inner/x.Txt", "deep");
  // These two names differ only in case and must be separate files, so the test needs a
  // case-sensitive file system. Each is asked for by its own spelling and must give its own
  // contents.
  root_.Write("A.TXT", "exact");
  root_.Write("a.txt", "lower a");
  // Neither of these spells B.TXT exactly. 'B' is 42h and 'b' is 62h, so B.txt is the smaller name
  // and wins, although it was written second.
  root_.Write("b.TXT", "b lower");
  root_.Write("B.txt", "B upper");
  const struct {
    std::string path;
    std::string bytes;
  } cases[] = {
      {"C:\\CORREO.BAT", "lower"},
      {"c:\\correo.bat", "lower"},
      {"C:\\SUB\\INNER\\X.TXT", "deep"},
      {"C:\\A.TXT", "exact"},
      {"C:\\a.txt", "lower a"},
      // no exact spelling: the byte-wise smallest name, the same in every run
      {"C:\\B.TXT", "B upper"},
  };
  // A path that does not open gives nullopt, which equals no string, so the row fails instead of
  // passing by accident.
  for (const auto& c : cases) EXPECT_EQ(ReadThrough(c.path), c.bytes) << "path=" << c.path;
}

TEST_F(HostDriveTest, CreateMakesTheUpperCasedNameOrEmptiesTheExistingFile) {
  root_.MakeDirectory("sub");
  // The directory level matches the existing "sub" and keeps its spelling; only the new last level
  // is made in upper case.
  machine::dos::DosOpened created = drive_->Create("C:\\SUB\\new.txt");
  ASSERT_EQ(created.result, machine::dos::DosResult::Ok);
  WriteThrough(created.handle, "fresh");
  EXPECT_EQ(drive_->Close(created.handle), machine::dos::DosResult::Ok);
  EXPECT_EQ(root_.Read("sub/NEW.TXT"), "fresh");
  EXPECT_FALSE(root_.Exists("sub/new.txt"));

  root_.Write("old.txt", "old contents");
  created = drive_->Create("C:\\OLD.TXT");
  ASSERT_EQ(created.result, machine::dos::DosResult::Ok);
  EXPECT_EQ(drive_->Close(created.handle), machine::dos::DosResult::Ok);
  EXPECT_EQ(root_.Read("old.txt"), "");
  // The match ignoring case must find old.txt and reuse it under its own name. A second file
  // OLD.TXT beside it would mean Create had missed the match.
  EXPECT_FALSE(root_.Exists("OLD.TXT"));
}

TEST_F(HostDriveTest, ZeroByteWriteCutsAtThePosition) {
  root_.Write("CUT.TXT", std::string(1000, 'c'));
  const machine::dos::DosOpened opened = drive_->Open("C:\\CUT.TXT", machine::dos::DosAccess::WriteOnly);
  ASSERT_EQ(opened.result, machine::dos::DosResult::Ok);
  WriteThrough(opened.handle, "ab");
  // DOS takes a write of no bytes as an order to set the file's length to the current position.
  // After "ab" the position is 2, so the remaining 998 of the 1000 bytes go.
  EXPECT_EQ(drive_->Write(opened.handle, {}).result, machine::dos::DosResult::Ok);
  EXPECT_EQ(drive_->Close(opened.handle), machine::dos::DosResult::Ok);
  EXPECT_EQ(root_.Read("CUT.TXT"), "ab");
}

TEST_F(HostDriveTest, RefusalsAsDosConditions) {
  root_.Write("FILE.TXT", "f");
  root_.Write("RO.TXT", "read only");
  // Root may open a file of mode 0444 for writing, so a drive that went by the kernel's answer
  // alone would pass this row for ordinary users and fail it for root.
  chmod((root_ / "RO.TXT").c_str(), 0444);
  root_.MakeDirectory("DIR");
  // Nothing opens the other end of this FIFO, so a plain blocking open of it would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((root_ / "PIPE").c_str(), 0600), 0);
  const struct {
    std::string path;
    machine::dos::DosResult read;    // Open for reading
    machine::dos::DosResult write;   // Open for writing
    machine::dos::DosResult create;  // Create
  } cases[] = {
      {"C:\\FILE.TXT", machine::dos::DosResult::Ok, machine::dos::DosResult::Ok, machine::dos::DosResult::Ok},
      {"C:\\NONE.TXT", machine::dos::DosResult::FileNotFound, machine::dos::DosResult::FileNotFound,
       machine::dos::DosResult::Ok},
      {"C:\\NODIR\\X.TXT", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      {"C:\\FILE.TXT\\X.TXT", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      // a read-only file, whoever runs the door
      {"C:\\RO.TXT", machine::dos::DosResult::Ok, machine::dos::DosResult::AccessDenied,
       machine::dos::DosResult::AccessDenied},
      // a directory or a FIFO in place of a file (the FIFO must not block)
      {"C:\\DIR", machine::dos::DosResult::AccessDenied, machine::dos::DosResult::AccessDenied,
       machine::dos::DosResult::AccessDenied},
      {"C:\\PIPE", machine::dos::DosResult::AccessDenied, machine::dos::DosResult::AccessDenied,
       machine::dos::DosResult::AccessDenied},
      {"C:\\DIR\\", machine::dos::DosResult::AccessDenied, machine::dos::DosResult::AccessDenied,
       machine::dos::DosResult::AccessDenied},
      {"C:\\", machine::dos::DosResult::AccessDenied, machine::dos::DosResult::AccessDenied,
       machine::dos::DosResult::AccessDenied},
      // only drive C:, and only full paths
      {"D:\\FILE.TXT", machine::dos::DosResult::InvalidDrive, machine::dos::DosResult::InvalidDrive,
       machine::dos::DosResult::InvalidDrive},
      {"FILE.TXT", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      // levels that would step up or sideways are never walked
      {"C:\\..\\FILE.TXT", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      {"C:\\DIR\\..\\FILE.TXT", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      {"C:\\DIR\\..", machine::dos::DosResult::PathNotFound, machine::dos::DosResult::PathNotFound,
       machine::dos::DosResult::PathNotFound},
      {"C:\\A/B", machine::dos::DosResult::FileNotFound, machine::dos::DosResult::FileNotFound,
       machine::dos::DosResult::FileNotFound},
  };
  for (const auto& c : cases) {
    const machine::dos::DosOpened read = drive_->Open(c.path, machine::dos::DosAccess::ReadOnly);
    const machine::dos::DosOpened write = drive_->Open(c.path, machine::dos::DosAccess::WriteOnly);
    // Create has to come last: it makes NONE.TXT, which both opens before it must still find
    // missing.
    const machine::dos::DosOpened create = drive_->Create(c.path);
    EXPECT_EQ(read.result, c.read) << "path=" << c.path;
    EXPECT_EQ(write.result, c.write) << "path=" << c.path;
    EXPECT_EQ(create.result, c.create) << "path=" << c.path;
    // Only a successful call has a handle to give back. In the FILE.TXT row all three succeed and
    // are open at the same time until here.
    for (const machine::dos::DosOpened& opened : {read, write, create}) {
      if (opened.result == machine::dos::DosResult::Ok) {
        EXPECT_EQ(drive_->Close(opened.handle), machine::dos::DosResult::Ok);
      }
    }
  }
  // Create empties a file that exists, so intact contents show that the refusal came before any
  // change.
  EXPECT_EQ(root_.Read("RO.TXT"), "read only");
  // Had C:\..\FILE.TXT been walked as a host path, Create would have left this file beside the
  // root.
  EXPECT_FALSE(std::filesystem::exists(root_.Path().parent_path() / "FILE.TXT"));
}

TEST_F(HostDriveTest, LinksAreNeverFollowed) {
  outside_.Write("secret.txt", "outside");
  outside_.MakeDirectory("dir");
  std::filesystem::create_symlink(outside_ / "secret.txt", root_ / "LINK.TXT");
  std::filesystem::create_symlink(outside_ / "dir", root_ / "OUTDIR");
  // The target does not exist, so an open with O_CREAT that followed this link would make a file
  // outside the root.
  std::filesystem::create_symlink(outside_ / "missing.txt", root_ / "DANGLING.TXT");

  // The lower-case spelling reaches LINK.TXT through the match ignoring case, so that way of
  // finding a name must refuse links too.
  for (const std::string path : {"C:\\LINK.TXT", "C:\\link.txt", "C:\\DANGLING.TXT"}) {
    EXPECT_EQ(drive_->Open(path, machine::dos::DosAccess::ReadOnly).result, machine::dos::DosResult::AccessDenied)
        << path;
    EXPECT_EQ(drive_->Open(path, machine::dos::DosAccess::WriteOnly).result, machine::dos::DosResult::AccessDenied)
        << path;
    EXPECT_EQ(drive_->Create(path).result, machine::dos::DosResult::AccessDenied) << path;
  }
  // A link in the middle of a path counts as a directory that is not there, while a link as the
  // last level is denied.
  EXPECT_EQ(drive_->Open("C:\\OUTDIR\\X.TXT", machine::dos::DosAccess::ReadOnly).result,
            machine::dos::DosResult::PathNotFound);
  EXPECT_EQ(drive_->Create("C:\\OUTDIR\\NEW.TXT").result, machine::dos::DosResult::PathNotFound);

  EXPECT_EQ(outside_.Read("secret.txt"), "outside");
  EXPECT_FALSE(outside_.Exists("missing.txt"));
  // Checked in both spellings, because Create makes new names in upper case.
  EXPECT_FALSE(outside_.Exists("MISSING.TXT"));
  EXPECT_FALSE(outside_.Exists("dir/NEW.TXT"));
}

TEST_F(HostDriveTest, HandlesAndDrives) {
  root_.Write("A.TXT", "a");
  const machine::dos::DosOpened first = drive_->Open("C:\\A.TXT", machine::dos::DosAccess::ReadOnly);
  const machine::dos::DosOpened second = drive_->Open("C:\\A.TXT", machine::dos::DosAccess::ReadOnly);
  // DOS keeps handles 0 to 4 for its standard devices, so the first file gets 5.
  EXPECT_EQ(first.handle, 5);
  EXPECT_EQ(second.handle, 6);
  EXPECT_EQ(drive_->Close(first.handle), machine::dos::DosResult::Ok);
  // Handle 6 is still open here, so getting 5 shows that the freed number is used again rather
  // than counting on to 7.
  EXPECT_EQ(drive_->Open("C:\\A.TXT", machine::dos::DosAccess::ReadOnly).handle, 5);  // the lowest free one
  EXPECT_EQ(drive_->Close(5), machine::dos::DosResult::Ok);
  // first.handle is also 5, the number just closed for the second time, so it now names no open
  // file.
  EXPECT_EQ(drive_->Close(first.handle), machine::dos::DosResult::InvalidHandle);
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(drive_->Read(first.handle, buffer).result, machine::dos::DosResult::InvalidHandle);
  // The handle is checked even when there are no bytes to write, since such a write would cut a
  // file.
  EXPECT_EQ(drive_->Write(first.handle, {}).result, machine::dos::DosResult::InvalidHandle);
  // Handle 6 is still open, so the refusal is about its access mode and differs from that of an
  // unknown handle.
  EXPECT_EQ(drive_->Write(second.handle, buffer).result, machine::dos::DosResult::AccessDenied);  // opened for reading

  EXPECT_EQ(drive_->CurrentDrive(), 'C');
  EXPECT_EQ(drive_->CurrentDirectory('C'), "");
  EXPECT_EQ(drive_->CurrentDirectory('D'), std::nullopt);
  // A root that is a file or does not exist gives a null pointer, the result SetUp checks for.
  EXPECT_EQ(HostDrive::RootedAt((root_ / "A.TXT").string()), nullptr);
  EXPECT_EQ(HostDrive::RootedAt((root_ / "none").string()), nullptr);
}

}  // namespace
}  // namespace quorvel::host
