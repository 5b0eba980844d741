// The one classification of a line's reads and writes, on real descriptors: the ways a
// caller's line ends read as its end, and the guarded write of a blocking descriptor never
// blocks, writes a chunk at most and fails at once on a line that has gone.
#include "host/lines/line_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::Pty;
using lines::IoResult;

// A loopback TCP connection whose far end resets it (a close with SO_LINGER 0); its near
// end, for recv(2) to read the reset.
Fd ResetConnection() {
  Fd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return Fd();
  }
  const int near = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(near);
    return Fd();
  }
  const int far = accept(listener.get(), nullptr, nullptr);
  const linger reset_on_close{1, 0};
  setsockopt(far, SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close);
  close(far);
  return Fd(near);
}

TEST(LineIoTest, EachWayALineEndsReadsAsItsEnd) {
  char buffer[16];
  {  // a socket whose peer closed: an orderly end
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Fd ours(ends[0]);
    close(ends[1]);
    const IoResult got = lines::ReceiveSome(ours.get(), buffer, sizeof buffer);
    EXPECT_EQ(got.status, IoResult::Status::End);
    EXPECT_EQ(got.error, 0);
  }
  {  // a terminal whose other side closed (here the slave, read from the master)
    Pty pty;
    pty.slave->Close();
    const IoResult got = lines::ReadResult(read(pty.master->get(), buffer, sizeof buffer));
    EXPECT_EQ(got.status, IoResult::Status::End);
    EXPECT_EQ(got.error, EIO);
  }
  {  // a connection reset
    const Fd reset = ResetConnection();
    ASSERT_GE(reset.get(), 0);
    const IoResult got = lines::ReceiveSome(reset.get(), buffer, sizeof buffer);
    EXPECT_EQ(got.status, IoResult::Status::End);
    EXPECT_EQ(got.error, ECONNRESET);
  }
  {  // nothing there yet, and a descriptor that is no line
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Fd ours(ends[0]);
    Fd theirs(ends[1]);
    EXPECT_EQ(lines::ReceiveSome(ours.get(), buffer, sizeof buffer).status, IoResult::Status::WouldBlock);
    const IoResult closed = lines::ReadResult(read(-1, buffer, sizeof buffer));
    EXPECT_EQ(closed.status, IoResult::Status::Failed);
    EXPECT_EQ(closed.error, EBADF);
  }
}

TEST(LineIoTest, TheGuardedWriteNeverBlocksAndFailsOnALineThatHasGone) {
  const std::string bytes(8192, 'x');
  Pipe pipe;
  // The descriptor stays blocking, as the board's own descriptors do.
  ASSERT_EQ(fcntl(pipe.write_end->get(), F_GETFL) & O_NONBLOCK, 0);
  IoResult put = lines::WriteSomeWithoutBlocking(pipe.write_end->get(), bytes.data(), bytes.size());
  EXPECT_EQ(put.status, IoResult::Status::Done);
  EXPECT_EQ(put.bytes, lines::kBlockingWriteChunkBytes);
  // Filled up: the write says so instead of waiting for room.
  do {
    put = lines::WriteSomeWithoutBlocking(pipe.write_end->get(), bytes.data(), bytes.size());
  } while (put.status == IoResult::Status::Done);
  EXPECT_EQ(put.status, IoResult::Status::WouldBlock);
  pipe.read_end->Close();
  EXPECT_EQ(lines::WriteSomeWithoutBlocking(pipe.write_end->get(), bytes.data(), bytes.size()).status,
            IoResult::Status::Failed);
  Pty pty;
  pty.master->Close();
  EXPECT_EQ(lines::WriteSomeWithoutBlocking(pty.slave->get(), bytes.data(), bytes.size()).status,
            IoResult::Status::Failed);
}

}  // namespace
}  // namespace quorvel::host
