#include "host/poll_waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

namespace quorvel::host {

int PollMillisecondsUntil(machine::Nanos deadline, machine::Nanos now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Readiness that only says data is waiting. A look leaves it for the next wait.
constexpr short kDataEvents = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND;
constexpr short kAllEvents = ~0;

}  // namespace

timespec PollTimeoutUntil(machine::Nanos deadline, machine::Nanos now) {
  const int64_t n = std::max<int64_t>((deadline - now).count(), 0);
  return timespec{static_cast<time_t>(n / kNanosPerSecond), static_cast<long>(n % kNanosPerSecond)};
}

void PollWaiter::Watch(int fd, short events, Readiness on_ready) {
  Unwatch(fd);
  watched_.push_back(Watched{fd, events, std::move(on_ready)});
}

void PollWaiter::Unwatch(int fd) {
  std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

bool PollWaiter::IsWatching(int fd) const {
  return std::any_of(watched_.begin(), watched_.end(), [fd](const Watched& w) { return w.fd == fd; });
}

void PollWaiter::AddSource(const machine::EventSource& source) {
  if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
    sources_.push_back(&source);
  }
}

void PollWaiter::RemoveSource(const machine::EventSource& source) { std::erase(sources_, &source); }

void PollWaiter::AddHeldOutput(HeldOutput& output) {
  if (std::find(held_outputs_.begin(), held_outputs_.end(), &output) == held_outputs_.end()) {
    held_outputs_.push_back(&output);
  }
}

void PollWaiter::RemoveHeldOutput(HeldOutput& output) { std::erase(held_outputs_, &output); }

void PollWaiter::SleepUntil(machine::Nanos deadline) {
  for (HeldOutput* output : held_outputs_) output->Flush();
  machine::Nanos wake = deadline;
  for (const machine::EventSource* source : sources_) {
    const std::optional<machine::Nanos> next = source->NextEventTime();
    if (next) wake = std::min(wake, *next);
  }
  timespec timeout{};
  const timespec* timeout_or_none = nullptr;
  if (wake != machine::kNoDeadline) {
    timeout = PollTimeoutUntil(wake, clock_.Now());
    timeout_or_none = &timeout;
  }
  PollAndDispatch(timeout_or_none, kAllEvents);
}

void PollWaiter::LookNow() {
  const timespec zero{};
  PollAndDispatch(&zero, static_cast<short>(~kDataEvents));
}

void PollWaiter::PollAndDispatch(const timespec* timeout, short events_looked_for) {
  fds_.clear();
  for (const Watched& w : watched_) {
    fds_.push_back(pollfd{w.fd, static_cast<short>(w.events & events_looked_for), 0});
  }
  // An interrupted or failed wait simply returns: callers look again and wait again.
  if (ppoll(fds_.data(), fds_.size(), timeout, sleep_mask_ ? &*sleep_mask_ : nullptr) <= 0) return;

  // The callbacks change the watched set at most (they never wait or look through this
  // waiter), so the results stay as polled.
  for (const pollfd& ready : fds_) {
    if (ready.revents == 0) continue;
    if (ready.revents & POLLNVAL) {
      Unwatch(ready.fd);
      continue;
    }
    // A callback may have changed the set: look the descriptor up again.
    auto it = std::find_if(watched_.begin(), watched_.end(),
                           [&ready](const Watched& w) { return w.fd == ready.fd; });
    if (it == watched_.end() || !it->on_ready) continue;
    const Readiness callback = it->on_ready;
    callback(ready.revents);
  }
}

}  // namespace quorvel::host
