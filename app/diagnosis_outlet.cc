/*
 * Sends each line to standard error, or to the run's log when standard error is a caller's line.
 * Until UseLog settles the log such lines wait, and a null log drops them.
 */
#include "app/diagnosis_outlet.h"

#include <unistd.h>

#include <utility>

#include "host/write_all.h"

namespace quorvel::app {

void DiagnosisOutlet::UseLog(HostRunLog* log) {
  log_chosen_ = true;
  log_ = log;
  // The list is emptied and the choice marked first, so Say cannot add to the list being walked.
  for (const std::string& line : std::exchange(awaiting_log_, {})) Say(line);
}

void DiagnosisOutlet::HoldForConsole() { holding_ = !callers_line_ && isatty(STDERR_FILENO) == 1; }

void DiagnosisOutlet::Release() {
  // Cleared first, or the lines would be held again.
  holding_ = false;
  for (const std::string& line : std::exchange(held_, {})) ToStandardError(line);
}

void DiagnosisOutlet::Say(std::string_view line) {
  if (!callers_line_) {
    ToStandardError(line);
  } else if (!log_chosen_) {
    awaiting_log_.emplace_back(line);
  } else if (log_ != nullptr) {
    log_->Diagnosis(line);
  }
}

void DiagnosisOutlet::Complain(std::string_view line) {
  if (!callers_line_) ToStandardError(line);
}

// The whole line in one write, so that lines of doors sharing a standard error stay whole.
void DiagnosisOutlet::ToStandardError(std::string_view line) {
  if (holding_) {
    held_.emplace_back(line);
    return;
  }
  std::string bytes = "quorvel: ";
  bytes += line;
  bytes += '\n';
  host::WriteAll(STDERR_FILENO, bytes);
}

}  // namespace quorvel::app
