// Where the sysop's diagnostic lines go: each on standard error as "quorvel: LINE", unless
// standard error is the caller's line, when they go to the run log only (as
// "diagnosis: LINE") and are dropped when no run log is set. While the local console holds
// the terminal that standard error writes to, the lines wait and are written once the
// console has given the terminal back, below the door's last screen: written meanwhile
// they would land in the console's screen and be gone at its next repaint.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/host_run_log.h"
#include "app/run_log.h"

namespace quorvel::app {

class DiagnosisOutlet {
 public:
  // `callers_line`: standard error is the caller's line (StandardErrorIsCallersLine).
  explicit DiagnosisOutlet(bool callers_line) : callers_line_(callers_line) {}
  DiagnosisOutlet(const DiagnosisOutlet&) = delete;
  DiagnosisOutlet& operator=(const DiagnosisOutlet&) = delete;

  // The run log, or none (null), for the lines that standard error must not take; the lines
  // said before are given to it now, or dropped. Call once, before the log's block ends;
  // the log must outlive every later line.
  void UseLog(HostRunLog* log);

  // From now on, and when standard error is a terminal, the lines for it wait for
  // Release(): call once the console has taken the terminal.
  void HoldForConsole();
  // Writes the waiting lines, in order, and stops holding: call once the console has
  // given the terminal back.
  void Release();

  // One line for the sysop, without "quorvel: " and its line end. A standard error that
  // cannot be written loses the line; nothing else changes.
  void Say(std::string_view line);
  // A line that the run log cannot take (its own failure): standard error's, or nowhere.
  void Complain(std::string_view line);
  // Say, as a LineSink.
  LineSink Sink() {
    return [this](std::string_view line) { Say(line); };
  }

 private:
  void ToStandardError(std::string_view line);

  const bool callers_line_;
  bool log_chosen_ = false;
  HostRunLog* log_ = nullptr;
  std::vector<std::string> awaiting_log_;
  bool holding_ = false;
  std::vector<std::string> held_;
};

}  // namespace quorvel::app
