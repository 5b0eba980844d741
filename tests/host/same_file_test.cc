// The one "same file" rule: a terminal is one whichever descriptor or node reaches it; any
// other file is one by its device and inode; a closed descriptor is nobody's file.
#include "host/same_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::Pty;

TEST(SameFileTest, ATerminalIsOneWhicheverDescriptorReachesIt) {
  Pty pty;
  Pty other;
  const Fd again(open(ptsname(pty.master->get()), O_RDWR | O_NOCTTY));
  ASSERT_GE(again.get(), 0);
  EXPECT_TRUE(SameTerminal(pty.slave->get(), again.get()));
  EXPECT_TRUE(SameFile(pty.slave->get(), again.get()));
  EXPECT_FALSE(SameTerminal(pty.slave->get(), other.slave->get()));
  EXPECT_EQ(IdentityOfDescriptor(pty.slave->get()), IdentityOfPath(ptsname(pty.master->get())));
}

TEST(SameFileTest, OtherFilesAreOneByTheirInodeAndNeverOneTerminal) {
  Pipe pipe;
  Pipe other;
  const Fd dup_of_read(dup(pipe.read_end->get()));
  EXPECT_TRUE(SameFile(pipe.read_end->get(), dup_of_read.get()));
  EXPECT_FALSE(SameTerminal(pipe.read_end->get(), dup_of_read.get()));
  EXPECT_FALSE(SameFile(pipe.read_end->get(), other.read_end->get()));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const Fd first(pair[0]);
  const Fd second(pair[1]);
  EXPECT_FALSE(SameFile(first.get(), second.get()));
}

TEST(SameFileTest, AClosedDescriptorOrAMissingPathIsNoFile) {
  Pipe pipe;
  EXPECT_FALSE(SameFile(-1, -1));
  EXPECT_FALSE(SameFile(pipe.read_end->get(), 1000));
  EXPECT_FALSE(IdentityOfDescriptor(-1).has_value());
  EXPECT_FALSE(IdentityOfPath("/nonexistent/quorvel-same-file").has_value());
}

}  // namespace
}  // namespace quorvel::host
