// The log file shared by several writers: what it refuses to open (without ever waiting),
// and a line that cannot go whole being taken back.
#include "host/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/host/temp_directory.h"

namespace quorvel::host {
namespace {

using test_support::TempDirectory;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(LogFile, OpensARegularFileForAppendingAndCreatesAMissingOne) {
  TempDirectory dir;
  const std::string path = dir / "door.log";
  for (const char* line : {"first\n", "second\n"}) {
    auto opened = OpenLogFile(path, 0640);
    ASSERT_TRUE(std::holds_alternative<HostDescriptor>(opened));
    const int fd = std::get<HostDescriptor>(opened).Get();
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(AppendWholeLine(fd, line));
  }
  EXPECT_EQ(Contents(path), "first\nsecond\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777 & ~0022u, 0640u & ~0022u);
}

TEST(LogFile, RefusesAnythingButARegularFileWithoutWaiting) {
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir / "elsewhere.log";
  std::ofstream(target) << "kept\n";
  const std::string link = dir / "link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "not a regular file"},  // no reader: a blocking open would wait for ever
      {"/dev/null", "not a regular file"},
      {link, "a symbolic link, which a log never follows"},
      {dir.Path().string(), std::strerror(EISDIR)},
      {dir / "missing/door.log", std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    auto opened = OpenLogFile(c.path, 0644);
    ASSERT_TRUE(std::holds_alternative<LogOpenFailure>(opened)) << c.path;
    EXPECT_EQ(std::get<LogOpenFailure>(opened).reason, c.reason) << c.path;
  }
  EXPECT_EQ(Contents(target), "kept\n");
}

// Runs `body` in a child whose files may grow to `limit` bytes only (a write beyond it is
// cut short, as on a full disk); the child's exit status.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    _exit(setrlimit(RLIMIT_FSIZE, &size) == 0 ? body() : 99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LogFile, ALineThatCannotGoWholeIsTakenBack) {
  TempDirectory dir;
  const std::string path = dir / "door.log";
  const std::string whole(59, 'a');
  const std::string cut(59, 'b');
  const int status = WithFileSizeLimit(100, [&] {
    auto opened = OpenLogFile(path, 0644);
    if (!std::holds_alternative<HostDescriptor>(opened)) return 1;
    const int fd = std::get<HostDescriptor>(opened).Get();
    if (!AppendWholeLine(fd, whole + "\n")) return 2;
    // 40 of its 60 bytes fit: they go, and are taken back.
    if (AppendWholeLine(fd, cut + "\n")) return 3;
    if (errno != ENOSPC) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Contents(path), whole + "\n");
}

}  // namespace
}  // namespace quorvel::host
