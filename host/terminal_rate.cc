// The one file that speaks termios2. <asm/termbits.h> defines struct termios and the flag
// names again, differently from the C library's <termios.h>: nothing here may include that.
#include "host/terminal_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quorvel::host {
namespace {

// The speed fields of the control modes: output (CBAUD) and input (CIBAUD; zero there
// means "as the output").
constexpr tcflag_t kOutputSpeed = CBAUD;
constexpr tcflag_t kInputSpeed = CBAUD << IBSHIFT;

bool Read(int fd, termios2& modes) { return fd >= 0 && ioctl(fd, TCGETS2, &modes) == 0; }

}  // namespace

std::optional<TerminalRates> ReadTerminalRates(int fd) {
  termios2 modes{};
  if (!Read(fd, modes)) return std::nullopt;
  return TerminalRates{modes.c_ispeed, modes.c_ospeed};
}

uint32_t SetTerminalRate(int fd, uint32_t bits_per_second) {
  termios2 modes{};
  if (!Read(fd, modes)) return 0;
  modes.c_cflag &= ~(kOutputSpeed | kInputSpeed);
  modes.c_cflag |= BOTHER;  // the input speed left zero: the input follows the output
  modes.c_ospeed = bits_per_second;
  modes.c_ispeed = bits_per_second;
  if (ioctl(fd, TCSETS2, &modes) != 0) return 0;
  termios2 set{};
  if (!Read(fd, set)) return 0;
  return set.c_ospeed;
}

bool NamesOtherRate(uint32_t cflag) {
  return (cflag & kOutputSpeed) == BOTHER || ((cflag & kInputSpeed) >> IBSHIFT) == BOTHER;
}

void GiveBackOtherRates(int fd, uint32_t found_cflag, const TerminalRates& found) {
  if (!NamesOtherRate(found_cflag)) return;
  termios2 modes{};
  if (!Read(fd, modes)) return;
  modes.c_cflag = (modes.c_cflag & ~(kOutputSpeed | kInputSpeed)) | (found_cflag & (kOutputSpeed | kInputSpeed));
  modes.c_ispeed = found.input;
  modes.c_ospeed = found.output;
  ioctl(fd, TCSETS2, &modes);
}

}  // namespace quorvel::host
