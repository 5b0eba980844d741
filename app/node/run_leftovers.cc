/*
 * Finds, signals and reaps the processes still below the calling process. EndRunLeftovers drives
 * the cycle: ReapChildren collects what has ended, RunEnding::Round looks for descendants afresh
 * and sends what is due, then the wait lasts until a signal or the next look. RunEnding keeps the
 * state between rounds: the kill time, the pids already told and one spared process. AdoptOrphans
 * has to be called earlier in the same process, or orphans can pass out of reach of both the look
 * and the reaping.
 */
#include "app/node/run_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quorvel::app::node {
namespace {

// How long the process ending a run sleeps between two looks for what is left, unless a
// child's end wakes it first. An orphan is handed to the subreaper without a word, so a process forked
// after one look, whose parent then ends, is only found by the next.
constexpr int kLookAgainMilliseconds = 100;

// The parent of process `pid` from /proc/PID/stat, or nothing when it is gone.
std::optional<pid_t> ParentOf(std::string_view pid) {
  const std::string path = "/proc/" + std::string(pid) + "/stat";
  const int stat = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (stat < 0) return std::nullopt;
  char buffer[512];
  const ssize_t got = read(stat, buffer, sizeof buffer);
  close(stat);
  if (got <= 0) return std::nullopt;
  // "PID (COMM) STATE PPID ...": the name may hold anything, ")" included.
  const std::string_view line(buffer, static_cast<size_t>(got));
  // The last ')' closes the name, since the fields after it are a letter and numbers: "42 (a) b) S
  // 7 ..." gives 7.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos || name_end + 4 >= line.size()) return std::nullopt;
  const std::string_view rest = line.substr(name_end + 4);  // past ") S "
  pid_t parent = 0;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), parent).ec != std::errc()) return std::nullopt;
  return parent;
}

}  // namespace

bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::vector<pid_t> RunDescendants() {
  std::multimap<pid_t, pid_t> children;  // parent -> child
  if (DIR* processes = opendir("/proc")) {
    while (const dirent* entry = readdir(processes)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      pid_t pid = 0;
      std::from_chars(name.data(), name.data() + name.size(), pid);
      if (const auto parent = ParentOf(name)) children.emplace(*parent, pid);
    }
    closedir(processes);
  }
  std::vector<pid_t> descendants;
  std::vector<pid_t> parents{getpid()};
  // Goes by index because `parents` grows while it is walked. With 11 and 12 below the caller and
  // 13 below 11, 13 comes after both.
  for (size_t next = 0; next < parents.size(); ++next) {
    const auto [first, last] = children.equal_range(parents[next]);
    for (auto child = first; child != last; ++child) {
      descendants.push_back(child->second);
      parents.push_back(child->second);
    }
  }
  return descendants;
}

bool ReapChildren(const std::function<void(pid_t, int)>& reaped) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0 && reaped) reaped(pid, status);
    // A pid of 0 means children remain but none has ended; a failure other than EINTR, such as
    // ECHILD, gives false.
    if (pid > 0 || (pid < 0 && errno == EINTR)) continue;
    return pid == 0;
  }
}

void RunEnding::Begin(Clock::duration grace) {
  const Clock::time_point kill_at = Clock::now() + grace;
  // A later call can bring the kill forward but not put it off: a grace of 10 seconds, then one of
  // 3 asked 2 seconds later, sets the kill at 5.
  if (!begun_ || kill_at < kill_at_) kill_at_ = kill_at;
  begun_ = true;
}

void RunEnding::KillNow() {
  begun_ = true;
  killing_ = true;
  spared_.reset();
}

void RunEnding::Spare(pid_t pid, Clock::time_point until) {
  spared_ = pid;
  spared_until_ = until;
  told_.insert(pid);
}

void RunEnding::Round() {
  if (!begun_) return;
  const Clock::time_point now = Clock::now();
  if (now >= kill_at_) killing_ = true;
  for (const pid_t pid : RunDescendants()) {
    // Tested before killing_, so that the spared process outlives the general kill until its own
    // time.
    if (pid == spared_) {
      if (now >= spared_until_) kill(pid, SIGKILL);
    } else if (killing_) {
      kill(pid, SIGKILL);
    } else if (told_.insert(pid).second) {
      kill(pid, SIGTERM);
    }
  }
}

int RunEnding::WaitMilliseconds() const {
  if (!begun_) return -1;
  const Clock::time_point now = Clock::now();
  auto wait = std::chrono::milliseconds(kLookAgainMilliseconds);
  // Rounded up: 2.3 ms cut to 2 would wake the caller just before the deadline, to spin on waits
  // of 0.
  if (!killing_) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(kill_at_ - now));
  if (spared_ && now < spared_until_) {
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(spared_until_ - now));
  }
  // A deadline already past makes the wait negative, which poll would take as no limit.
  return static_cast<int>(std::max<long long>(0, wait.count()));
}

void EndRunLeftovers(const RunnerSignals& signals, bool at_once, int grace_seconds,
                     const std::function<void(int)>& on_hang_up) {
  RunEnding ending;
  if (at_once) {
    ending.KillNow();
  } else {
    ending.Begin(std::chrono::seconds(grace_seconds));
  }
  // With SIGCHLD blocked, a child that ends after this reap leaves the signal pending, so the wait
  // below returns at once.
  while (ReapChildren()) {
    ending.Round();
    signals.Wait(ending.WaitMilliseconds(), on_hang_up);
  }
}

}  // namespace quorvel::app::node
