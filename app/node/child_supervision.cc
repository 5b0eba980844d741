#include "app/node/child_supervision.h"

#include <array>
#include <chrono>

#include "app/node/run_leftovers.h"

namespace quorvel::app::node {

ChildEnd SuperviseChild(CallSupervisor& supervisor, const RunnerSignals& signals, std::optional<int> hang_up,
                        BoardSignals board_signals, const std::function<void()>& on_kill, WatchedInput& messages) {
  using Clock = std::chrono::steady_clock;
  ChildEnd end;
  std::optional<Clock::time_point> kill_at;  // a signal came while the program lives, which was not killed
  const auto pass_on = [&](int number) {
    if (!end.hang_up) end.hang_up = number;
    if (supervisor.ProgramStatus()) return;  // only noted once the program has ended
    if (board_signals == BoardSignals::PassedOn) supervisor.PassOn(number);
    if (!kill_at && !end.killed) kill_at = Clock::now() + std::chrono::seconds(kEndAfterSignalSeconds);
  };
  if (hang_up) pass_on(*hang_up);
  WatchedInput reports{supervisor.Reports(), [&supervisor] { return supervisor.TakeReports(); }};
  const std::array<WatchedInput*, 2> watched{&reports, &messages};
  while (!reports.ended) {
    if (supervisor.ProgramStatus()) kill_at.reset();
    int timeout = -1;
    if (kill_at) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*kill_at - Clock::now()).count();
      if (left <= 0) {
        supervisor.KillEverything();
        end.killed = true;
        kill_at.reset();
        if (on_kill) on_kill();
        continue;
      }
      timeout = static_cast<int>(left);
    }
    signals.Wait(timeout, pass_on, watched);
  }
  end.status = supervisor.ProgramStatus().value_or(0);
  // Nothing is left of a supervisor that ended as it should; what one that was killed left
  // came to the runner.
  EndRunLeftovers(signals, end.killed, kEndAfterSignalSeconds, [&end](int number) {
    if (!end.hang_up) end.hang_up = number;
  });
  return end;
}

}  // namespace quorvel::app::node
