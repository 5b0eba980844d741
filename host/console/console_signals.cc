#include "host/console/console_signals.h"

#include <unistd.h>

#include <algorithm>

namespace quorvel::host::console {

namespace {

// The termination signals first, then SIGQUIT and the crash signals.
constexpr std::array<int, kEndingSignalCount> kEndingSignals{SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                                                             SIGBUS,  SIGFPE, SIGABRT};

volatile sig_atomic_t g_resized = 0;
TerminalGiveBack g_give_back;
bool g_held = false;

void NoteResize(int) { g_resized = 1; }

// Gives the terminal back, then lets the signal end the process as it would have.
void GiveBackAndEnd(int signal_number) {
  if (g_give_back.leave_fd >= 0 && g_give_back.leave_length > 0) {
    // Nothing can be done about a write that fails here: the process ends either way.
    [[maybe_unused]] const ssize_t put =
        write(g_give_back.leave_fd, g_give_back.leave.data(), g_give_back.leave_length);
  }
  for (std::size_t i = g_give_back.mode_count; i-- > 0;) {
    tcsetattr(g_give_back.modes[i].fd, TCSANOW, &g_give_back.modes[i].modes);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked while this handler runs; delivered, with the default action, when it returns.
  // A fault (SIGSEGV, SIGBUS, SIGFPE) also comes again from the faulting instruction.
  raise(signal_number);
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

// `blocked` is held back while the handler runs.
void Install(int signal_number, void (*handler)(int), struct sigaction& saved,
             const sigset_t& blocked) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &saved);
}

void Install(int signal_number, void (*handler)(int), struct sigaction& saved) {
  sigset_t none;
  sigemptyset(&none);
  Install(signal_number, handler, saved, none);
}

// Blocks the ending signals for as long as it lives.
class EndingBlocked {
 public:
  EndingBlocked() {
    const sigset_t set = EndingSet();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~EndingBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingBlocked(const EndingBlocked&) = delete;
  EndingBlocked& operator=(const EndingBlocked&) = delete;

 private:
  sigset_t before_;
};

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

TerminalGiveBack TerminalGiveBack::Of(const TerminalModes& modes) {
  TerminalGiveBack give_back;
  give_back.mode_count = std::min(modes.Count(), give_back.modes.size());
  for (std::size_t i = 0; i < give_back.mode_count; ++i) give_back.modes[i] = modes.At(i);
  return give_back;
}

void TerminalGiveBack::SetLeave(int fd, std::string_view bytes) {
  leave_fd = fd;
  leave_length = std::min(bytes.size(), leave.size());
  std::copy_n(bytes.begin(), leave_length, leave.begin());
}

ConsoleSignals::ConsoleSignals(bool note_resize) {
  if (g_held) return;
  EndingBlocked blocked;
  g_held = true;
  held_ = true;
  note_resize_ = note_resize;
  g_give_back = TerminalGiveBack{};
  Install(SIGINT, SIG_IGN, saved_interrupt_);
  Install(SIGPIPE, SIG_IGN, saved_broken_pipe_);
  sigaction(SIGTSTP, nullptr, &saved_stop_);
  if (note_resize_) {
    g_resized = 0;
    Install(SIGWINCH, NoteResize, saved_resize_);
  }
  // One ending handler at a time: a second signal waits until the first one's give-back
  // is done (and then meets the default action).
  const sigset_t ending = EndingSet();
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &saved_ending_[i]);
    if (!IsDefault(saved_ending_[i])) continue;
    Install(kEndingSignals[i], GiveBackAndEnd, saved_ending_[i], ending);
    took_ending_[i] = true;
  }
}

void ConsoleSignals::SetGiveBack(const TerminalGiveBack& give_back) {
  if (!held_) return;
  EndingBlocked blocked;
  g_give_back = give_back;
}

void ConsoleSignals::Restore() {
  if (!held_) return;
  EndingBlocked blocked;
  held_ = false;
  g_give_back = TerminalGiveBack{};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (!took_ending_[i]) continue;
    took_ending_[i] = false;
    struct sigaction now {};
    sigaction(kEndingSignals[i], nullptr, &now);
    const bool still_ours = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == GiveBackAndEnd;
    if (still_ours) sigaction(kEndingSignals[i], &saved_ending_[i], nullptr);
  }
  if (note_resize_) sigaction(SIGWINCH, &saved_resize_, nullptr);
  sigaction(SIGTSTP, &saved_stop_, nullptr);
  sigaction(SIGPIPE, &saved_broken_pipe_, nullptr);
  sigaction(SIGINT, &saved_interrupt_, nullptr);
  g_resized = 0;
  g_held = false;
}

bool ConsoleSignals::TakeResize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

}  // namespace quorvel::host::console
