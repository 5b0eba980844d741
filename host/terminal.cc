#include "host/terminal.h"

#include <errno.h>

#include <utility>

#include "host/same_file.h"

namespace quorvel::host {

std::variant<HeldTerminal, TerminalRefusal> HeldTerminal::Take(int fd, SavedTerminalSettings& registry) {
  termios found{};
  if (fd < 0 || tcgetattr(fd, &found) != 0) {
    return TerminalRefusal{TerminalRefusal::Reason::NotATerminal, fd < 0 ? EBADF : errno};
  }
  // Registered before anything changes, so that every way out gives the settings back.
  if (!registry.Register(fd, found)) return TerminalRefusal{TerminalRefusal::Reason::NoRoom, 0};
  return HeldTerminal(fd, found, registry);
}

HeldTerminal::HeldTerminal(HeldTerminal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), found_(other.found_), registry_(other.registry_) {}

HeldTerminal& HeldTerminal::operator=(HeldTerminal&& other) noexcept {
  if (this != &other) {
    GiveBack();
    fd_ = std::exchange(other.fd_, -1);
    found_ = other.found_;
    registry_ = other.registry_;
  }
  return *this;
}

HeldTerminal::~HeldTerminal() { GiveBack(); }

bool HeldTerminal::MakeRaw(RawFlavour flavour) { return Set(RawForm(found_, flavour)); }

bool HeldTerminal::Set(const termios& modes) { return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &modes) == 0; }

bool HeldTerminal::PutBack() { return Set(found_); }

void HeldTerminal::GiveBack() {
  if (fd_ < 0) return;
  // Set before the registry lets go, so that a signal in between still finds them there.
  if (const std::optional<termios> first = registry_->LastHoldersSettings(fd_)) {
    tcsetattr(fd_, TCSANOW, &*first);
  }
  Forget();
}

void HeldTerminal::Forget() {
  if (fd_ < 0) return;
  registry_->Forget(fd_);
  fd_ = -1;
}

HeldTerminals::HeldTerminals(std::initializer_list<int> fds, SavedTerminalSettings& registry) {
  for (const int fd : fds) {
    if (count_ == held_.size()) break;
    bool taken_before = false;
    for (std::size_t i = 0; i < count_; ++i) taken_before = taken_before || SameTerminal(held_[i]->fd(), fd);
    if (taken_before) continue;
    auto taken = HeldTerminal::Take(fd, registry);
    if (auto* held = std::get_if<HeldTerminal>(&taken)) held_[count_++].emplace(std::move(*held));
  }
}

void HeldTerminals::MakeRaw(RawFlavour flavour) {
  for (std::size_t i = 0; i < count_; ++i) held_[i]->MakeRaw(flavour);
}

void HeldTerminals::PutBack() {
  for (std::size_t i = 0; i < count_; ++i) held_[i]->PutBack();
}

void HeldTerminals::GiveBack() {
  for (std::size_t i = count_; i-- > 0;) held_[i]->GiveBack();
}

}  // namespace quorvel::host
