#include "host/console/terminal_modes.h"

#include <unistd.h>

#include "host/saved_terminal_settings.h"

namespace quorvel::host::console {

TerminalModes::TerminalModes(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (count_ == found_.size()) break;
    termios modes{};
    if (fd < 0 || isatty(fd) == 0 || tcgetattr(fd, &modes) != 0) continue;
    if (!RegisterTerminalSettings(fd, modes)) continue;
    found_[count_++] = FoundModes{fd, modes};
  }
}

TerminalModes::~TerminalModes() {
  for (std::size_t i = 0; i < count_; ++i) ForgetTerminalSettings(found_[i].fd);
}

termios TerminalModes::Raw(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

void TerminalModes::MakeRaw() const {
  for (std::size_t i = 0; i < count_; ++i) {
    const termios raw = Raw(found_[i].modes);
    tcsetattr(found_[i].fd, TCSANOW, &raw);
  }
}

void TerminalModes::PutBackFound() const {
  // In reverse, so that when both descriptors are one terminal the first one's modes,
  // saved before anything changed, are the last ones set.
  for (std::size_t i = count_; i-- > 0;) tcsetattr(found_[i].fd, TCSANOW, &found_[i].modes);
}

}  // namespace quorvel::host::console
