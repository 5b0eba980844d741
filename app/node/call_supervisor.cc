#include "app/node/call_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "app/node/run_leftovers.h"
#include "app/node/runner_signals.h"

namespace quorvel::app::node {
namespace {

using Clock = std::chrono::steady_clock;

// The order that has everything of the call killed; any other byte is a signal to pass on.
constexpr uint8_t kKillEverything = 0;
// What else of the call is left this long after the runner's end is killed.
constexpr auto kLeftoversAfterRunnerGone = std::chrono::seconds(1);

// What the supervisor tells the runner, each in one write(2) of a whole Report.
enum class ReportKind : int32_t {
  Started,     // value: the program's pid
  NotStarted,  // value: the errno
  Ended,       // value: the program's waitpid(2) status
};

struct Report {
  ReportKind kind;
  int32_t value;
};

void Tell(int reports, ReportKind kind, int32_t value) {
  const Report report{kind, value};
  while (write(reports, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// One Report from `reports`; nothing at its end (or when a whole one cannot be read).
std::optional<Report> ReadReport(int reports) {
  Report report{};
  ssize_t got;
  do {
    got = read(reports, &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  if (got != sizeof report) return std::nullopt;
  return report;
}

// Closes every descriptor of the supervisor but `kept`.
void CloseAllBut(std::vector<int> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned first = 0;
  for (const int fd : kept) {
    if (fd < 0) continue;
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = std::max(first, static_cast<unsigned>(fd) + 1);
  }
  close_range(first, ~0U, 0);
}

// The supervisor's life, in the process forked for it: starts `command`, then watches over
// it and what it starts until nothing of them is left (call_supervisor.h).
[[noreturn]] void Supervise(const ChildCommand& command, int orders, int reports) {
  sigset_t every;
  sigfillset(&every);
  sigprocmask(SIG_SETMASK, &every, nullptr);
  const RunnerSignals signals;
  if (!signals.Valid() || !AdoptOrphans()) {
    Tell(reports, ReportKind::NotStarted, errno);
    _exit(0);
  }
  const auto started = StartChild(command);
  if (const auto* failure = std::get_if<StartFailure>(&started)) {
    Tell(reports, ReportKind::NotStarted, failure->error);
    _exit(0);
  }
  const pid_t program = std::get<pid_t>(started);
  Tell(reports, ReportKind::Started, program);
  CloseAllBut({orders, reports, signals.Descriptor(), command.node_lock});

  bool program_lives = true;
  RunEnding ending;
  WatchedInput runner{orders, [&] {
    uint8_t order[64];
    ssize_t got;
    do {
      got = read(orders, order, sizeof order);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (order[i] == kKillEverything) {
          ending.KillNow();
        } else if (program_lives) {
          kill(program, order[i]);
        }
      }
      return true;
    }
    // The runner has ended.
    if (program_lives) {
      kill(program, SIGHUP);
      ending.Spare(program, Clock::now() + std::chrono::seconds(kRunnerGoneSeconds));
    }
    ending.Begin(kLeftoversAfterRunnerGone);
    return false;
  }};
  WatchedInput* const watched[] = {&runner};
  const auto reaped = [&](pid_t pid, int status) {
    if (pid != program) return;
    program_lives = false;
    Tell(reports, ReportKind::Ended, status);
    ending.Begin(std::chrono::seconds(kEndAfterSignalSeconds));
  };
  while (ReapChildren(reaped)) {
    ending.Round();
    signals.Wait(ending.WaitMilliseconds(), [](int) {}, watched);
  }
  _exit(0);
}

}  // namespace

CallSupervisor::CallSupervisor(pid_t supervisor, pid_t program, host::HostDescriptor orders,
                               host::HostDescriptor reports)
    : supervisor_(supervisor), program_(program), orders_(std::move(orders)), reports_(std::move(reports)) {}

std::variant<CallSupervisor, StartFailure> CallSupervisor::Start(const ChildCommand& command) {
  if (!AdoptOrphans()) return StartFailure{errno};
  int orders[2];
  int reports[2];
  if (pipe2(orders, O_CLOEXEC) != 0) return StartFailure{errno};
  host::HostDescriptor orders_read(orders[0]);
  host::HostDescriptor orders_write(orders[1]);
  if (pipe2(reports, O_CLOEXEC) != 0) return StartFailure{errno};
  host::HostDescriptor reports_read(reports[0]);
  host::HostDescriptor reports_write(reports[1]);
  const pid_t supervisor = fork();
  if (supervisor < 0) return StartFailure{errno};
  if (supervisor == 0) {
    close(orders[1]);
    close(reports[0]);
    Supervise(command, orders[0], reports[1]);
  }
  orders_read = host::HostDescriptor();
  reports_write = host::HostDescriptor();
  const std::optional<Report> first = ReadReport(reports_read.Get());
  if (!first || first->kind != ReportKind::Started) {
    while (waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
    }
    return StartFailure{first ? first->value : ECHILD};
  }
  // The runner never waits on its orders, nor on the reports once it watches them.
  fcntl(orders_write.Get(), F_SETFL, O_NONBLOCK);
  fcntl(reports_read.Get(), F_SETFL, O_NONBLOCK);
  return CallSupervisor(supervisor, first->value, std::move(orders_write), std::move(reports_read));
}

void CallSupervisor::PassOn(int signal_number) const {
  const auto order = static_cast<uint8_t>(signal_number);
  (void)!write(orders_.Get(), &order, 1);
}

void CallSupervisor::KillEverything() const {
  const uint8_t order = kKillEverything;
  (void)!write(orders_.Get(), &order, 1);
}

bool CallSupervisor::TakeReports() {
  for (;;) {
    Report report{};
    const ssize_t got = read(reports_.Get(), &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    // Its end (or what a supervisor killed in a write left): the supervisor closes its end
    // only as it exits.
    if (got != sizeof report) break;
    if (report.kind == ReportKind::Ended) program_status_ = report.value;
  }
  int status = 0;
  while (waitpid(supervisor_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!program_status_) program_status_ = status;
  return false;
}

}  // namespace quorvel::app::node
