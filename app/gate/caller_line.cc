#include "app/gate/caller_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "host/lines/tty_framing.h"
#include "host/same_file.h"
#include "host/saved_terminal_settings.h"

namespace quorvel::app::gate {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Registers the terminal at `fd` and puts it in raw mode; the settings found, or nothing
// when it is no terminal, the registry is full or it refuses (then nothing is changed).
std::optional<termios> MakeRaw(int fd) {
  termios found{};
  if (isatty(fd) == 0 || tcgetattr(fd, &found) != 0) return std::nullopt;
  if (!host::RegisterTerminalSettings(fd, found)) return std::nullopt;
  const termios raw = host::lines::RawModes(found);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    host::ForgetTerminalSettings(fd);
    return std::nullopt;
  }
  return found;
}

}  // namespace

std::variant<CallerLine, std::string> CallerLine::Open(int input, int output) {
  if (!IsOpen(input)) return "standard input (the caller's line) is not open";
  if (!IsOpen(output)) return "standard output (the caller's line) is not open";
  if (IsSocket(input) && IsSocket(output)) return CallerLine(input, output, CallerKind::Socket);
  if (isatty(input) == 0 && isatty(output) == 0) return CallerLine(input, output, CallerKind::Plain);
  CallerLine line(input, output, CallerKind::Terminal);
  if (const auto found = MakeRaw(input)) line.saved_input_ = Saved{input, *found};
  if (!line.saved_input_ || !host::SameTerminal(input, output)) {
    if (const auto found = MakeRaw(output)) line.saved_output_ = Saved{output, *found};
  }
  return line;
}

CallerLine::CallerLine(CallerLine&& other) noexcept
    : input_(other.input_),
      output_(other.output_),
      kind_(other.kind_),
      saved_input_(std::exchange(other.saved_input_, std::nullopt)),
      saved_output_(std::exchange(other.saved_output_, std::nullopt)) {}

CallerLine::~CallerLine() { GiveBack(); }

void CallerLine::GiveBack() {
  // The output first, so that where both are one terminal the input's settings, found
  // before anything changed, are the last ones set.
  for (std::optional<Saved>* saved : {&saved_output_, &saved_input_}) {
    if (!*saved) continue;
    tcsetattr((*saved)->fd, TCSANOW, &(*saved)->found);
    host::ForgetTerminalSettings((*saved)->fd);
    saved->reset();
  }
}

host::lines::TelnetWindowSize CallerLine::WindowSize() const {
  host::lines::TelnetWindowSize size;
  if (kind_ != CallerKind::Terminal) return size;
  winsize window{};
  if (ioctl(input_, TIOCGWINSZ, &window) != 0 && ioctl(output_, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_col != 0) size.columns = window.ws_col;
  if (window.ws_row != 0) size.rows = window.ws_row;
  return size;
}

host::lines::IoResult CallerLine::Read(char* buffer, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return host::lines::ReceiveSome(input_, buffer, size);
  return host::lines::ReadResult(read(input_, buffer, size));
}

host::lines::IoResult CallerLine::Write(const char* bytes, std::size_t size) const {
  if (kind_ == CallerKind::Socket) return host::lines::SendSome(output_, bytes, size);
  return host::lines::WriteSomeWithoutBlocking(output_, bytes, size);
}

}  // namespace quorvel::app::gate
