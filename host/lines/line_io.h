// How one read or write of a line's descriptor went, told one way for every line: the
// door's stream lines (a socket, standard input and output, a serial device) and the
// gateway's caller line and its connection to the other board. Also the two transfers
// they share: a socket's, never blocking, and the guarded write of a descriptor that is
// shared with the board and so stays blocking (a terminal, a pipe).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace quorvel::host::lines {

struct IoResult {
  enum class Status : uint8_t {
    Done,        // `bytes` moved (a write may move 0)
    WouldBlock,  // nothing now: EAGAIN, or a signal came first
    End,         // the other side has gone: an orderly end (a 0-byte read, `error` 0), a
                 // terminal whose other side closed (EIO) or a reset connection (ECONNRESET)
    Failed,      // any other error, in `error`
  };
  Status status = Status::Done;
  std::size_t bytes = 0;
  int error = 0;  // errno, for End and Failed
};

// The result of a read(2)/recv(2) or write(2)/send(2) that gave `count`; errno tells why
// when it is negative. A write's errors are all Failed: only a read tells the end.
IoResult ReadResult(ssize_t count);
IoResult WriteResult(ssize_t count);

// One recv(2) or send(2) on a socket, never blocking (and never raising SIGPIPE).
IoResult ReceiveSome(int fd, char* buffer, std::size_t size);
IoResult SendSome(int fd, const char* bytes, std::size_t size);

// At most this much is written at a time to a blocking descriptor, so that a write that
// poll(2) called possible cannot block for long on a terminal.
inline constexpr std::size_t kBlockingWriteChunkBytes = 1024;

// One write(2) of up to kBlockingWriteChunkBytes to `fd`, a descriptor shared with the
// board and left blocking, made only when poll(2) finds room now: WouldBlock when it
// finds none; Failed (nothing written) when the descriptor has an error, is not open or
// has hung up without room, as a terminal whose other side closed.
IoResult WriteSomeWithoutBlocking(int fd, const char* bytes, std::size_t size);

}  // namespace quorvel::host::lines
