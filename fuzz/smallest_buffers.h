// Descriptor buffers as small as the kernel allows, for the fuzz targets whose peers read
// slowly: the writer's side then fills at once and its writes wait (or go in part).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>

namespace quorvel::fuzz {

// The smallest size asked for: the kernel rounds it up to its own least.
inline constexpr int kSmallestBuffer = 1;

// A socket's sending and receiving buffers.
inline void MakeSocketBuffersSmallest(int socket) {
  for (const int option : {SO_SNDBUF, SO_RCVBUF}) {
    setsockopt(socket, SOL_SOCKET, option, &kSmallestBuffer, sizeof kSmallestBuffer);
  }
}

// A pipe's buffer (either end names the pipe).
inline void MakePipeBufferSmallest(int pipe_end) { fcntl(pipe_end, F_SETPIPE_SZ, kSmallestBuffer); }

}  // namespace quorvel::fuzz
