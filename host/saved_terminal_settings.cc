#include "host/saved_terminal_settings.h"

#include <unistd.h>

#include <algorithm>

namespace quorvel::host {

bool SetFoundSettings(int fd, const FoundSettings& found) {
  if (tcsetattr(fd, TCSANOW, &found.modes) != 0) return false;
  // tcsetattr kept the rate the terminal runs at where the modes name no standard speed.
  GiveBackOtherRates(fd, found.modes.c_cflag, found.rates);
  return true;
}

bool SavedTerminalSettings::Register(int fd, const termios& found, const TerminalRates& found_rates) {
  const std::optional<FileIdentity> terminal = IdentityOfDescriptor(fd);
  if (!terminal) return false;
  if (const std::size_t at = IndexOf(*terminal); at < slots_.size()) {
    const auto free = std::find_if(slots_[at].holders.begin(), slots_[at].holders.end(),
                                   [](const Holder& h) { return h.fd.load(std::memory_order_acquire) < 0; });
    if (free == slots_[at].holders.end()) return false;
    free->fd.store(fd, std::memory_order_release);
    return true;
  }
  const auto free = std::find_if(slots_.begin(), slots_.end(),
                                 [](const Slot& s) { return !s.in_use.load(std::memory_order_acquire); });
  if (free == slots_.end()) return false;
  free->terminal = *terminal;
  free->found = FoundSettings{found, found_rates};
  free->order = next_order_++;
  for (Holder& holder : free->holders) holder.fd.store(-1, std::memory_order_relaxed);
  free->holders.front().fd.store(fd, std::memory_order_relaxed);
  // Marked last: a handler that runs before this sees the slot empty.
  free->in_use.store(true, std::memory_order_release);
  return true;
}

void SavedTerminalSettings::Forget(int fd) {
  const std::size_t at = IndexOf(fd);
  if (at == slots_.size()) return;
  for (Holder& holder : slots_[at].holders) {
    if (holder.fd.load(std::memory_order_acquire) != fd) continue;
    holder.fd.store(-1, std::memory_order_release);
    break;
  }
  if (HolderCount(at) == 0) slots_[at].in_use.store(false, std::memory_order_release);
}

bool SavedTerminalSettings::IsRegistered(int fd) const { return IndexOf(fd) < slots_.size(); }

std::optional<FoundSettings> SavedTerminalSettings::LastHoldersSettings(int fd) const {
  const std::size_t at = IndexOf(fd);
  if (at == slots_.size() || HolderCount(at) != 1) return std::nullopt;
  return slots_[at].found;
}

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
    for (const Holder& holder : next->holders) {
      const int fd = holder.fd.load(std::memory_order_acquire);
      if (fd < 0) continue;
      SetFoundSettings(fd, next->found);
      break;
    }
    below = next->order;
  }
}

std::size_t SavedTerminalSettings::IndexOf(int fd) const {
  if (fd < 0) return slots_.size();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].in_use.load(std::memory_order_acquire)) continue;
    for (const Holder& holder : slots_[i].holders) {
      if (holder.fd.load(std::memory_order_acquire) == fd) return i;
    }
  }
  return slots_.size();
}

std::size_t SavedTerminalSettings::IndexOf(const FileIdentity& terminal) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].in_use.load(std::memory_order_acquire) && slots_[i].terminal == terminal) return i;
  }
  return slots_.size();
}

std::size_t SavedTerminalSettings::HolderCount(std::size_t at) const {
  return static_cast<std::size_t>(
      std::count_if(slots_[at].holders.begin(), slots_[at].holders.end(),
                    [](const Holder& h) { return h.fd.load(std::memory_order_acquire) >= 0; }));
}

namespace {

// Constant-initialised, so a signal that comes before main() finds it ready.
constinit SavedTerminalSettings g_program_settings;

}  // namespace

SavedTerminalSettings& ProgramTerminalSettings() { return g_program_settings; }

bool SetTerminalLeave(int fd, std::string_view bytes) { return g_program_settings.SetLeave(fd, bytes); }

void ClearTerminalLeave() { g_program_settings.SetLeave(-1, {}); }

void RestoreTerminalSettings() { g_program_settings.RestoreAll(); }

}  // namespace quorvel::host
