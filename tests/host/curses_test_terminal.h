// A pseudo-terminal standing in for the sysop's terminal in the console's tests: its size
// set, keys typed into it, and what the console sends it read back.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "tests/host/host_fds.h"

namespace quorvel::host::host_test {

// A safety limit for waits on the pseudo-terminal; a passing test never reaches it.
inline constexpr int kReadyWaitMillis = 5000;

class TestTerminal {
 public:
  TestTerminal(unsigned short rows, unsigned short columns) { SetSize(rows, columns); }

  int Slave() const { return pty_.slave->get(); }
  int Master() const { return pty_.master->get(); }

  void SetSize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    ioctl(Slave(), TIOCSWINSZ, &size);
  }

  // Types `bytes` and waits until the console's side can read them.
  void Type(const std::string& bytes) {
    WriteString(Master(), bytes);
    pollfd ready{Slave(), POLLIN, 0};
    poll(&ready, 1, kReadyWaitMillis);
  }

  // True when typed bytes wait on the console's side.
  bool KeysWaiting() const {
    pollfd ready{Slave(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  }

  // True when the console sent something not read yet.
  bool OutputWaiting() const {
    pollfd ready{Master(), POLLIN, 0};
    return !pending_.empty() || poll(&ready, 1, 0) > 0;
  }

  // The terminal goes away, as when its window is closed.
  void HangUp() { pty_.master->Close(); }

  termios Modes() const {
    termios modes{};
    tcgetattr(Slave(), &modes);
    return modes;
  }

  // Reads what the console sent until `marker` has come after what earlier calls took;
  // gives what came up to and including it (everything read, when it never comes).
  std::string ReadThrough(const std::string& marker) {
    for (;;) {
      const std::size_t at = pending_.find(marker);
      if (at != std::string::npos) {
        std::string through = pending_.substr(0, at + marker.size());
        pending_.erase(0, at + marker.size());
        return through;
      }
      pollfd ready{Master(), POLLIN, 0};
      char buffer[4096];
      if (poll(&ready, 1, kReadyWaitMillis) <= 0) break;
      const ssize_t got = read(Master(), buffer, sizeof buffer);
      if (got <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return std::exchange(pending_, {});
  }

 private:
  Pty pty_;
  std::string pending_;
};

}  // namespace quorvel::host::host_test
