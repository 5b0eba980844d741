#include "host/saved_terminal_settings.h"

#include <unistd.h>

#include <algorithm>

namespace quorvel::host {

bool SavedTerminalSettings::Register(int fd, const termios& found) {
  if (fd < 0) return false;
  if (const std::size_t at = IndexOf(fd); at < slots_.size()) {
    ++slots_[at].owners;
    return true;
  }
  const auto free = std::find_if(slots_.begin(), slots_.end(),
                                 [](const Slot& s) { return !s.in_use.load(std::memory_order_acquire); });
  if (free == slots_.end()) return false;
  free->fd = fd;
  free->found = found;
  free->order = next_order_++;
  free->owners = 1;
  // Marked last: a handler that runs before this sees the slot empty.
  free->in_use.store(true, std::memory_order_release);
  return true;
}

void SavedTerminalSettings::Forget(int fd) {
  const std::size_t at = IndexOf(fd);
  if (at == slots_.size() || --slots_[at].owners > 0) return;
  slots_[at].in_use.store(false, std::memory_order_release);
}

bool SavedTerminalSettings::IsRegistered(int fd) const { return IndexOf(fd) < slots_.size(); }

bool SavedTerminalSettings::SetLeave(int fd, std::string_view bytes) {
  if (bytes.size() > leave_.size()) return false;
  leave_length_.store(0, std::memory_order_release);
  // The bytes change only after a handler can see that there are none.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (fd < 0 || bytes.empty()) return true;
  leave_fd_ = fd;
  std::copy(bytes.begin(), bytes.end(), leave_.begin());
  leave_length_.store(bytes.size(), std::memory_order_release);
  return true;
}

void SavedTerminalSettings::RestoreAll() const {
  const std::size_t leave_length = leave_length_.load(std::memory_order_acquire);
  if (leave_length > 0) {
    // Nothing can be done about a write that fails here; the settings are given back
    // all the same.
    [[maybe_unused]] const ssize_t put = write(leave_fd_, leave_.data(), leave_length);
  }
  // Newest first, without sorting (nothing here may allocate): each round takes the newest
  // registration older than the one set before.
  uint64_t below = UINT64_MAX;
  for (;;) {
    const Slot* next = nullptr;
    for (const Slot& slot : slots_) {
      if (!slot.in_use.load(std::memory_order_acquire) || slot.order >= below) continue;
      if (next == nullptr || slot.order > next->order) next = &slot;
    }
    if (next == nullptr) return;
    tcsetattr(next->fd, TCSANOW, &next->found);
    below = next->order;
  }
}

std::size_t SavedTerminalSettings::IndexOf(int fd) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].in_use.load(std::memory_order_acquire) && slots_[i].fd == fd) return i;
  }
  return slots_.size();
}

namespace {

// Constant-initialised, so a signal that comes before main() finds it ready.
constinit SavedTerminalSettings g_program_settings;

}  // namespace

bool RegisterTerminalSettings(int fd, const termios& found) { return g_program_settings.Register(fd, found); }

void ForgetTerminalSettings(int fd) { g_program_settings.Forget(fd); }

bool SetTerminalLeave(int fd, std::string_view bytes) { return g_program_settings.SetLeave(fd, bytes); }

void ClearTerminalLeave() { g_program_settings.SetLeave(-1, {}); }

void RestoreTerminalSettings() { g_program_settings.RestoreAll(); }

}  // namespace quorvel::host
