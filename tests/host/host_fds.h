// Descriptors for host tests: pipes and pseudo-terminals closed when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace quorvel::host::host_test {

// Gives tests descriptors that close themselves when their owner goes out of scope. Fd holds one
// number and cannot be copied, so two owners never close the same one. Pipe and Pty begin with
// both ends at -1 and replace them only when the system call succeeds, so after a failure get()
// gives -1. WriteString and ReadAvailable work on plain numbers and leave ownership with the
// caller.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    // -1 means nothing is held. Resetting to it lets Close() run again, as the destructor does,
    // without closing a number the system has since given to something else.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Pipe() {
    int fds[2] = {-1, -1};
    if (pipe(fds) == 0) {
      read_end = std::make_unique<Fd>(fds[0]);
      write_end = std::make_unique<Fd>(fds[1]);
    }
  }
  std::unique_ptr<Fd> read_end = std::make_unique<Fd>();
  std::unique_ptr<Fd> write_end = std::make_unique<Fd>();
};

struct Pty {
  Pty() {
    int m = -1;
    int s = -1;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
      master = std::make_unique<Fd>(m);
      slave = std::make_unique<Fd>(s);
    }
  }
  std::unique_ptr<Fd> master = std::make_unique<Fd>();
  std::unique_ptr<Fd> slave = std::make_unique<Fd>();
};

// Whether two terminal settings are the same: the flags, the output speed and the control
// characters.
inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline void WriteString(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    // A short write only moves `done` on; an error or a zero result ends the writing without a
    // report.
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// What `fd` has to read now, without waiting.
inline std::string ReadAvailable(int fd) {
  std::string got;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file also makes a descriptor readable, so a read of zero bytes has to end the loop.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace quorvel::host::host_test
