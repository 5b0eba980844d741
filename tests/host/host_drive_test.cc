// Drive C: on a real temporary directory: case-insensitive matching, new names, the
// DOS conditions of errno, that nothing outside the root can be reached, and that a file
// written anew is replaced whole or not at all.
#include "host/host_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/host/temp_directory.h"

namespace quorvel::host {
namespace {

using test_support::TempDirectory;

// The inode of a file, to tell whether a name still holds the same file.
ino_t InodeOf(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// While it lives, no file of this process grows beyond `bytes`: a write beyond is done in
// part, the next one refused (EFBIG, SIGXFSZ ignored meanwhile), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limited{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
    saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  void (*saved_signal_)(int) = SIG_DFL;
};

// While it lives, the directory refuses new entries but its files stay writable: made
// immutable for a superuser (whom modes do not stop), read-only for anyone else. Able()
// is false where the file system cannot do it.
class NoNewFilesIn {
 public:
  explicit NoNewFilesIn(const std::filesystem::path& directory) : path_(directory) {
    if (geteuid() != 0) {
      able_ = chmod(path_.c_str(), 0555) == 0;
      return;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    able_ = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
  }
  ~NoNewFilesIn() {
    if (!able_) return;
    if (geteuid() != 0) {
      chmod(path_.c_str(), 0755);
      return;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  NoNewFilesIn(const NoNewFilesIn&) = delete;
  NoNewFilesIn& operator=(const NoNewFilesIn&) = delete;
  bool Able() const { return able_; }

 private:
  std::filesystem::path path_;
  bool able_ = false;
};

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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

  // A handle on `path` whose file is emptied to be written anew: created over, or opened for
  // writing and cut at its start, as the runtime's first flush does.
  machine::dos::DosHandle Rewrite(const std::string& path, bool create_over) {
    if (create_over) {
      const machine::dos::DosOpened created = drive_->Create(path);
      EXPECT_EQ(created.result, machine::dos::DosResult::Ok) << path;
      return created.handle;
    }
    const machine::dos::DosOpened opened = drive_->Open(path, machine::dos::DosAccess::WriteOnly);
    EXPECT_EQ(opened.result, machine::dos::DosResult::Ok) << path;
    EXPECT_EQ(drive_->Write(opened.handle, {}).result, machine::dos::DosResult::Ok) << path;
    return opened.handle;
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

// A file emptied to be written anew keeps its old bytes until the close; then the name holds
// the new file, or, when a write failed, nothing (beside the old file) or an empty file (in
// place, where the directory takes no new file). Its other names (hard links) keep the old
// file's bytes unless it was written in place.
TEST_F(HostDriveTest, RewriteIsWholeOrNothing) {
  const std::string line = "CALL MAILNET 2400 1 AAA BBB\r\n";
  const struct {
    const char* name;
    bool in_place;
    bool write_fails;  // the disk takes the first ten bytes only
    std::optional<std::string> after;
  } cases[] = {
      {"beside, written whole", false, false, line},
      {"beside, a write failed", false, true, std::nullopt},
      {"in place, written whole", true, false, line},
      {"in place, a write failed", true, true, ""},
  };
  int number = 0;
  for (const auto& c : cases) {
    for (const bool create_over : {false, true}) {
      const std::string folder = "case" + std::to_string(number++);
      const std::string where = c.name + std::string(create_over ? ", created over" : ", cut at its start");
      root_.MakeDirectory(folder);
      root_.Write(folder + "/correo.bat", "what an earlier run left\r\n");
      std::filesystem::create_hard_link(root_ / (folder + "/correo.bat"), root_ / (folder + "/other.name"));
      const ino_t old_inode = InodeOf(root_ / (folder + "/correo.bat"));
      std::optional<NoNewFilesIn> no_new_files;
      if (c.in_place) {
        no_new_files.emplace(root_ / folder);
        if (!no_new_files->Able()) GTEST_SKIP() << "this file system cannot refuse new files to this user";
      }
      const std::string path = "C:\\" + folder + "\\CORREO.BAT";
      const machine::dos::DosHandle handle = Rewrite(path, create_over);
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
      if (c.write_fails) {
        const FileSizeLimit limit(10);
        const machine::dos::DosTransferred written = drive_->Write(handle, bytes);
        EXPECT_EQ(written.result, machine::dos::DosResult::Ok) << where;
        EXPECT_EQ(written.count, 10u) << where;
        // every later write fails as the disk did, the cut included
        EXPECT_EQ(drive_->Write(handle, bytes.subspan(10)).result, machine::dos::DosResult::DiskFull) << where;
        EXPECT_EQ(drive_->Write(handle, {}).result, machine::dos::DosResult::DiskFull) << where;
      } else {
        WriteThrough(handle, line);
      }
      if (!c.in_place) {
        EXPECT_EQ(root_.Read(folder + "/correo.bat"), "what an earlier run left\r\n") << where << ": before the close";
      }
      EXPECT_EQ(drive_->Close(handle), machine::dos::DosResult::Ok) << where;
      no_new_files.reset();

      EXPECT_EQ(root_.Read(folder + "/correo.bat"), c.after) << where;
      EXPECT_EQ(root_.Read(folder + "/other.name"), c.in_place ? c.after : "what an earlier run left\r\n") << where;
      if (c.after) {
        EXPECT_EQ(InodeOf(root_ / (folder + "/correo.bat")) == old_inode, c.in_place) << where;
      }
      std::vector<std::string> left{"other.name"};
      if (c.after) left.insert(left.begin(), "correo.bat");
      EXPECT_EQ(NamesIn(root_ / folder), left) << where;
    }
  }
}

// The new file is the drive's own, with no more permission than the old one had nor than
// a new file gets; a rewrite never closed leaves the old file as it was and no new one.
TEST_F(HostDriveTest, NewFileIsOursAndAnUnfinishedRewriteLeavesTheOldOne) {
  const mode_t umask_was = umask(022);
  const struct {
    mode_t old_mode;
    mode_t new_mode;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0666, 0644}};
  for (const auto& c : cases) {
    root_.Write("MODE.TXT", "old");
    chmod((root_ / "MODE.TXT").c_str(), c.old_mode);
    // A superuser's door replaces the file of another user with its own.
    if (geteuid() == 0) {
      ASSERT_EQ(chown((root_ / "MODE.TXT").c_str(), 65534, 65534), 0);
    }
    const machine::dos::DosHandle handle = Rewrite("C:\\MODE.TXT", false);
    WriteThrough(handle, "new");
    EXPECT_EQ(drive_->Close(handle), machine::dos::DosResult::Ok);
    struct stat status {};
    ASSERT_EQ(stat((root_ / "MODE.TXT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.new_mode) << "old mode " << std::oct << c.old_mode;
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(root_.Read("MODE.TXT"), "new");
  }
  umask(umask_was);

  root_.Write("KEPT.TXT", "old");
  const machine::dos::DosHandle handle = Rewrite("C:\\KEPT.TXT", false);
  WriteThrough(handle, "new");
  drive_.reset();
  EXPECT_EQ(root_.Read("KEPT.TXT"), "old");
  EXPECT_EQ(NamesIn(root_.Path()), (std::vector<std::string>{"KEPT.TXT", "MODE.TXT"}));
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
