#include "host/console/curses_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/console/cp437.h"
#include "host/console/final_screen.h"
#include "host/saved_terminal_settings.h"
#include "host/write_all.h"
#include "machine/ascii.h"
#include "machine/ascii_case.h"
#include "machine/dos/teletype.h"

namespace quorvel::host::console {

namespace {

// Bytes that keep their control meaning on the normal screen (CR, LF, TAB, BS, BEL).
constexpr std::array<char, 5> kTerminalControls{machine::ascii::kCr, machine::ascii::kLf, machine::ascii::kTab,
                                                machine::ascii::kBs, machine::ascii::kBel};
constexpr char kUnshowable = '?';
constexpr short kKeyboardGone = POLLHUP | POLLERR | POLLNVAL;
// Stand-in when the locale the environment names is not installed but is a UTF-8 one.
constexpr const char* kFallbackUtf8Locale = "C.UTF-8";

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

// The terminal behind `fd` opened for writing, for ncurses' output when standard output is
// redirected but the keyboard is a terminal; -1 when it cannot be had.
int OpenTerminalForWriting(int fd) {
  if (const char* name = ttyname(fd)) {
    const int opened = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (opened >= 0) return opened;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return -1;
}

// True when the environment names a UTF-8 locale for character types.
bool EnvironmentWantsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    std::transform(text.begin(), text.end(), text.begin(), machine::AsciiLower);
    return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

CursesConsole::CursesConsole(const QuorvelCursesModule& module, PollWaiter& waiter,
                             const machine::MonotonicClock& clock, CursesConsoleOptions options)
    : module_(module),
      waiter_(waiter),
      clock_(clock),
      input_fd_(options.input_fd),
      output_fd_(options.output_fd),
      terminal_type_(std::move(options.terminal_type)),
      input_redirected_(!IsTerminal(options.input_fd)),
      output_redirected_(!IsTerminal(options.output_fd)),
      modes_({options.input_fd, options.output_fd}),
      redirected_output_(waiter, options.output_fd) {
  modes_.MakeRaw(RawFlavour::Keys);
  SwitchLocale();
  if (input_redirected_) {
    redirected_input_ = std::make_unique<RedirectedInput>(waiter_, input_fd_);
  } else {
    waiter_.Watch(input_fd_, POLLIN, [this](short events) {
      // A hung-up terminal stays readable for ever: stop watching it, or every wait
      // would return at once.
      if (events & kKeyboardGone) {
        keyboard_ended_ = true;
        waiter_.Unwatch(input_fd_);
      }
    });
  }
  waiter_.AddSource(*this);
}

CursesConsole::~CursesConsole() { Restore(); }

void CursesConsole::SwitchLocale() {
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  found_locale_ = found != nullptr ? std::string(found) : std::string("C");
  // The terminal shows the characters of the locale the environment names; ncursesw needs
  // it to be the program's.
  if (std::setlocale(LC_CTYPE, "") == nullptr && EnvironmentWantsUtf8()) {
    std::setlocale(LC_CTYPE, kFallbackUtf8Locale);
  }
}

void CursesConsole::PutBackLocale() {
  if (found_locale_) std::setlocale(LC_CTYPE, found_locale_->c_str());
  found_locale_.reset();
}

bool CursesConsole::StartCurses() {
  if (curses_) return true;
  if (curses_failed_ || restored_ || (input_redirected_ && output_redirected_)) return false;
  int screen_fd = output_fd_;
  if (output_redirected_) {
    // Keys only: ncurses needs the keyboard's terminal for its output, so that it can
    // switch the keypad to the mode its key tables describe.
    keyboard_terminal_fd_ = OpenTerminalForWriting(input_fd_);
    screen_fd = keyboard_terminal_fd_;
  }
  if (screen_fd >= 0) {
    // ncurses keeps the modes it finds as the ones to give back when it stops (and when a
    // stop signal suspends it): let it find them as they were at start.
    modes_.PutBack();
    curses_ = CursesSession::Start(module_, screen_fd, input_redirected_ ? -1 : input_fd_, terminal_type_);
    modes_.MakeRaw(RawFlavour::Keys);
  }
  if (!curses_) {
    curses_failed_ = true;
    return false;
  }
  SetTerminalLeave(screen_fd, curses_->LeaveBytes());
  repaint_everything_ = true;
  Repaint();
  return true;
}

void CursesConsole::Repaint() {
  if (!curses_ || output_redirected_) return;
  if (TakeWindowResize() && curses_->FollowWindowSize()) repaint_everything_ = true;
  if (!repaint_everything_ && shown_revision_ == screen_.Revision()) return;
  // A frame that could not be drawn is drawn whole at the next repaint.
  repaint_everything_ = !curses_->Draw(screen_, repaint_everything_);
  shown_revision_ = screen_.Revision();
}

void CursesConsole::Present() {
  if (output_redirected_ || restored_ || !StartCurses()) return;
  Repaint();
}

void CursesConsole::WriteStandardOutput(std::string_view bytes) {
  if (output_redirected_) {
    redirected_output_.Write(bytes);
    return;
  }
  if (restored_) {
    WriteToNormalScreen(bytes, Controls::Act);
    return;
  }
  machine::dos::WriteTeletype(screen_, bytes);
  // Shown at once when the screen is up; otherwise it waits for the first use of the screen
  // or the keyboard, or for the final screen at the end.
  Repaint();
}

std::optional<machine::Key> CursesConsole::TakeKey() {
  if (input_redirected_ || restored_ || !StartCurses()) return std::nullopt;
  Repaint();
  if (keys_.empty()) ReadKeys();
  if (keys_.empty()) return std::nullopt;
  const machine::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void CursesConsole::DiscardKeys() {
  if (input_redirected_ || restored_ || !StartCurses()) return;
  Repaint();
  // Everything typed so far: what was decoded and what the terminal holds now.
  do {
    keys_.clear();
    ReadKeys();
  } while (!keys_.empty());
}

machine::InputByte CursesConsole::ReadInputByte() {
  if (!input_redirected_) return machine::InputByte{machine::InputByte::Status::NotYet, 0};
  Repaint();
  return redirected_input_->Read();
}

std::optional<machine::Nanos> CursesConsole::NextEventTime() const {
  const bool bytes_wait = redirected_input_ != nullptr && redirected_input_->HasWaitingBytes();
  if (!keys_.empty() || bytes_wait) return clock_.Now();
  return std::nullopt;
}

void CursesConsole::ReadKeys() {
  if (keyboard_ended_ || !curses_ || keys_.size() >= kCursesKeyCapacity) return;
  // Full: the rest stays in the terminal, which keeps the waiter awake.
  curses_->ReadKeys(kCursesKeyCapacity - keys_.size(), keys_);
}

void CursesConsole::WriteToNormalScreen(std::string_view bytes, Controls controls) {
  std::string text;
  std::array<char, MB_LEN_MAX> encoded{};
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    const bool control = controls == Controls::Act &&
                         std::find(kTerminalControls.begin(), kTerminalControls.end(), c) != kTerminalControls.end();
    if (control) {
      text.push_back(c);
      continue;
    }
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(encoded.data(), static_cast<wchar_t>(kCp437CodePoints[byte]), &state);
    if (length == static_cast<std::size_t>(-1)) {
      text.push_back(kUnshowable);
    } else {
      text.append(encoded.data(), length);
    }
  }
  WriteAll(output_fd_, text);
}

void CursesConsole::LeaveFinalScreen() {
  const int last_row = LastWrittenRow(screen_);
  for (int row = 1; row <= last_row; ++row) {
    WriteToNormalScreen(screen_.RowText(row), Controls::AsGlyphs);
    WriteAll(output_fd_, machine::ascii::kCrLf);
  }
}

void CursesConsole::Restore() {
  if (restored_) return;
  restored_ = true;
  redirected_output_.Close();
  waiter_.RemoveSource(*this);
  if (redirected_input_) {
    redirected_input_->Stop();
  } else {
    waiter_.Unwatch(input_fd_);
  }
  keys_.clear();
  if (curses_) curses_->End();
  ClearTerminalLeave();
  curses_.reset();
  if (keyboard_terminal_fd_ >= 0) close(keyboard_terminal_fd_);
  keyboard_terminal_fd_ = -1;
  if (!output_redirected_) LeaveFinalScreen();
  PutBackLocale();
  modes_.GiveBack();
  stop_disposition_.Restore();
}

}  // namespace quorvel::host::console
