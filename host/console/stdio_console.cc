#include "host/console/stdio_console.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "host/console/cp437.h"
#include "machine/dos/teletype.h"

namespace quorvel::machine {

namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

void AppendCursorPosition(int row, int column, std::string& out) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// Raw mode: bytes as typed, without echo and line editing; Ctrl-C, Ctrl-S and the like
// arrive as bytes instead of acting on the terminal, and Enter gives CR as on the PC.
// Output processing is left alone.
termios RawModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// True when `fd` can be read now without blocking (data, end of file or an error).
// Input is tested before each read instead of being switched to non-blocking mode, which
// would change the descriptor for every process sharing it.
bool ReadableNow(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

void IgnoreSignal(int signal_number, struct sigaction& saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, &saved);
}

}  // namespace

StdioConsole::StdioConsole(PollWaiter& waiter, const MonotonicClock& clock, int input_fd,
                           int output_fd)
    : waiter_(waiter),
      clock_(clock),
      input_fd_(input_fd),
      output_fd_(output_fd),
      input_redirected_(isatty(input_fd) == 0),
      output_redirected_(isatty(output_fd) == 0) {
  IgnoreSignal(SIGINT, saved_interrupt_);
  IgnoreSignal(SIGPIPE, saved_broken_pipe_);
  if (!input_redirected_) {
    termios modes{};
    if (tcgetattr(input_fd_, &modes) == 0) {
      const termios raw = RawModes(modes);
      if (tcsetattr(input_fd_, TCSANOW, &raw) == 0) saved_modes_ = modes;
    }
  }
  waiter_.AddSource(*this);
  UpdateWatch();
}

StdioConsole::~StdioConsole() { Restore(); }

void StdioConsole::Restore() {
  if (restored_) return;
  restored_ = true;
  waiter_.Unwatch(input_fd_);
  waiter_.RemoveSource(*this);
  if (saved_modes_) tcsetattr(input_fd_, TCSANOW, &*saved_modes_);
  sigaction(SIGPIPE, &saved_broken_pipe_, nullptr);
  sigaction(SIGINT, &saved_interrupt_, nullptr);
}

void StdioConsole::Present() {
  if (output_redirected_) return;
  if (shown_revision_ == screen_.Revision()) return;
  std::string frame;
  if (!shown_revision_) frame += kClearScreen;
  for (int row = 1; row <= kScreenRows; ++row) {
    AppendCursorPosition(row, 1, frame);
    for (const char byte : screen_.RowText(row)) AppendCp437Glyph(static_cast<uint8_t>(byte), frame);
    frame += kEraseToEndOfLine;
  }
  AppendCursorPosition(screen_.CursorRow(), screen_.CursorColumn(), frame);
  WriteAll(frame);
  shown_revision_ = screen_.Revision();
}

void StdioConsole::WriteStandardOutput(std::string_view bytes) {
  if (output_redirected_) {
    WriteAll(bytes);
    return;
  }
  WriteTeletype(screen_, bytes);
  Present();
}

std::optional<Key> StdioConsole::TakeKey() {
  if (input_redirected_) return std::nullopt;
  Refill();
  std::vector<Key> settled;
  decoder_.Expire(clock_.Now(), settled);
  keys_.insert(keys_.end(), settled.begin(), settled.end());
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  UpdateWatch();
  return key;
}

void StdioConsole::DiscardKeys() {
  if (input_redirected_) return;
  // Everything typed so far: what was decoded and what the terminal holds now.
  do {
    keys_.clear();
    Refill();
  } while (!keys_.empty());
  UpdateWatch();
}

InputByte StdioConsole::ReadInputByte() {
  if (!input_redirected_) return InputByte{InputByte::Status::NotYet, 0};
  Refill();
  if (input_next_ < input_fill_) {
    const uint8_t byte = input_[input_next_++];
    UpdateWatch();
    return InputByte{InputByte::Status::Byte, byte};
  }
  return InputByte{input_ended_ ? InputByte::Status::Exhausted : InputByte::Status::NotYet, 0};
}

bool StdioConsole::HasRoom() const {
  if (input_redirected_) return input_next_ >= input_fill_;
  return keys_.size() < kKeyBufferCapacity;
}

void StdioConsole::Refill() {
  if (restored_ || input_ended_ || !HasRoom() || !ReadableNow(input_fd_)) return;
  std::array<uint8_t, kInputChunkBytes> chunk{};
  const ssize_t got = read(input_fd_, chunk.data(), chunk.size());
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    // End of file, a hung-up terminal or a failing device: nothing more will come.
    input_ended_ = true;
    UpdateWatch();
    return;
  }
  const auto count = static_cast<std::size_t>(got);
  if (input_redirected_) {
    std::copy(chunk.begin(), chunk.begin() + got, input_.begin());
    input_fill_ = count;
    input_next_ = 0;
  } else {
    std::vector<Key> decoded;
    const Nanos now = clock_.Now();
    for (std::size_t i = 0; i < count; ++i) decoder_.Feed(chunk[i], now, decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  }
  UpdateWatch();
}

void StdioConsole::UpdateWatch() {
  if (restored_) return;
  if (input_ended_ || !HasRoom()) {
    waiter_.Unwatch(input_fd_);
  } else if (!waiter_.IsWatching(input_fd_)) {
    waiter_.Watch(input_fd_, POLLIN, [this](short) { Refill(); });
  }
}

void StdioConsole::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(output_fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A reader that went away or a failing device: the rest is lost, as on a full disk.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace quorvel::machine
