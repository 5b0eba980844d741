#include "host/terminal.h"

#include <errno.h>

#include <utility>

#include "host/same_file.h"
#include "host/terminal_speeds.h"

namespace quorvel::host {
namespace {

// Where the control modes name the output and the input speed.
constexpr tcflag_t kSpeedBits = CBAUD | CBAUDEX | CIBAUD;

}  // namespace

std::variant<HeldTerminal, TerminalRefusal> HeldTerminal::Take(int fd, SavedTerminalSettings& registry) {
  termios found{};
  if (fd < 0 || tcgetattr(fd, &found) != 0) {
    return TerminalRefusal{TerminalRefusal::Reason::NotATerminal, fd < 0 ? EBADF : errno};
  }
  // The rates too: the settings do not carry one outside the standard speeds.
  const TerminalRates rates = ReadTerminalRates(fd).value_or(TerminalRates{});
  // Registered before anything changes, so that every way out gives the settings back.
  if (!registry.Register(fd, found, rates)) return TerminalRefusal{TerminalRefusal::Reason::NoRoom, 0};
  return HeldTerminal(fd, FoundSettings{found, rates}, registry);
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

bool HeldTerminal::MakeRaw(RawFlavour flavour) { return Set(RawForm(found_.modes, flavour)); }

bool HeldTerminal::Set(const termios& modes) { return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &modes) == 0; }

bool HeldTerminal::SetKeepingRate(const termios& modes) {
  termios now{};
  if (fd_ < 0 || tcgetattr(fd_, &now) != 0) return false;
  // The speed as the terminal has it: a rate outside the standard speeds is kept by
  // tcsetattr as the terminal runs it.
  termios kept = modes;
  kept.c_cflag = (modes.c_cflag & ~kSpeedBits) | (now.c_cflag & kSpeedBits);
  kept.c_ispeed = now.c_ispeed;
  kept.c_ospeed = now.c_ospeed;
  return Set(kept);
}

std::optional<uint32_t> HeldTerminal::SetAtRate(const termios& modes, uint32_t bits_per_second) {
  termios standard = modes;
  standard.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);  // the input at the output's rate
  const speed_t nearest = NearestSpeed(bits_per_second);
  cfsetispeed(&standard, nearest);
  cfsetospeed(&standard, nearest);
  if (IsStandardRate(bits_per_second)) {
    if (!Set(standard)) return std::nullopt;
  } else {
    // The other settings first, at the rate the terminal has: then the rate changes once,
    // straight to the one asked where the device takes it.
    if (!SetKeepingRate(standard)) return std::nullopt;
    const uint32_t set = SetTerminalRate(fd_, bits_per_second);
    if (DriversRateServes(bits_per_second, set)) return set;
    // The terminal has the other settings already: only the speed changes here.
    Set(standard);
  }
  const uint32_t runs = Rate();
  return runs != 0 ? runs : RateOfSpeed(nearest);
}

uint32_t HeldTerminal::Rate() const {
  if (fd_ < 0) return 0;
  const std::optional<TerminalRates> rates = ReadTerminalRates(fd_);
  return rates ? rates->output : 0;
}

bool HeldTerminal::PutBack() { return fd_ >= 0 && SetFoundSettings(fd_, found_); }

void HeldTerminal::GiveBack() {
  if (fd_ < 0) return;
  // Set before the registry lets go, so that a signal in between still finds them there.
  if (const std::optional<FoundSettings> first = registry_->LastHoldersSettings(fd_)) {
    SetFoundSettings(fd_, *first);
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
