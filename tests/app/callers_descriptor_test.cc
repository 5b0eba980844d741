// The runner's check of a descriptor named as the caller's connection (fd:N, a DOOR32.SYS
// comm handle), through the opening of the caller's line: only a connected socket the
// board passed over exec is taken, never one of the runner's own, and a refusal names
// where the descriptor was named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/node/caller_line.h"
#include "host/host_path.h"

namespace quorvel::app::node {
namespace {

struct Pair {
  host::HostDescriptor named;  // the end named as the caller's
  host::HostDescriptor other;
};

Pair Connected(int flags) {
  int ends[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | flags, 0, ends), 0);
  return {host::HostDescriptor(ends[0]), host::HostDescriptor(ends[1])};
}

std::optional<std::string> Refusal(int fd, const std::string& said = "") {
  const LineBinding binding{"fd:" + std::to_string(fd), "QUORVEL_COM1", said};
  auto opened = OpenCallerLine(1, binding);
  if (const auto* reason = std::get_if<std::string>(&opened)) return *reason;
  EXPECT_EQ(std::get<CallerLine>(opened).descriptor, fd);
  return std::nullopt;
}

TEST(CallersDescriptor, OnlyAConnectedSocketTheBoardPassedIsTaken) {
  // One that came through exec: not close-on-exec, as every descriptor a board hands over.
  const Pair passed = Connected(0);
  EXPECT_EQ(Refusal(passed.named.Get()), std::nullopt);
  // One the runner opened itself: every one of them is close-on-exec.
  const Pair own = Connected(SOCK_CLOEXEC);
  const std::string fd = std::to_string(own.named.Get());
  EXPECT_EQ(Refusal(own.named.Get()), "QUORVEL_COM1=fd:" + fd + ": descriptor " + fd +
                                          " is one the runner opened itself (close-on-exec), not one the board passed");
  // A drop file's handle is named by its line.
  EXPECT_EQ(Refusal(own.named.Get(), "DOOR32.SYS line 2 (the comm handle) is " + fd),
            "DOOR32.SYS line 2 (the comm handle) is " + fd + ": descriptor " + fd +
                " is one the runner opened itself (close-on-exec), not one the board passed");
  // Not a socket at all, whatever its flags.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const host::HostDescriptor read_end(pipe_ends[0]);
  const host::HostDescriptor write_end(pipe_ends[1]);
  const std::string pipe_fd = std::to_string(read_end.Get());
  EXPECT_EQ(Refusal(read_end.Get()), "QUORVEL_COM1=fd:" + pipe_fd + ": descriptor " + pipe_fd + " is not a socket");
}

}  // namespace
}  // namespace quorvel::app::node
