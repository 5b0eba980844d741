// The run log on the host: QUORVEL_LOG names a file that each run appends its block to,
// opened with O_APPEND on the host (never through the door's DOS drive), one write(2) per
// line, so several doors can log into one file at once without mixing their lines. A log
// that cannot be opened or written is reported in one line (to the sink its start is given)
// and never changes the run.
#pragma once

#include <memory>
#include <string>

#include "app/run_log.h"
#include "host/host_path.h"
#include "host/lines/line_factory.h"
#include "host/lines/line_settings.h"
#include "machine/pc/pc.h"
#include "runtime/runtime.h"

namespace quorvel::app {

// DTR at a port as `pc`'s UART there drives it (its MCR), for RunLog::Finish.
DtrProbe UartDtr(machine::pc::Pc& pc);

class HostRunLog {
 public:
  // Opens the log named by the setting QUORVEL_LOG and writes the block's first lines:
  // nothing when the setting is unset or empty, or the file cannot be opened (then after
  // its one line to `complaints`, which also gets the line of a later write that fails).
  static std::unique_ptr<HostRunLog> Start(const host::lines::SettingLookup& settings,
                                           const machine::MonotonicClock& clock, int argc,
                                           const char* const* argv, const std::string& board,
                                           const LineSink& complaints);
  ~HostRunLog();
  HostRunLog(const HostRunLog&) = delete;
  HostRunLog& operator=(const HostRunLog&) = delete;

  // What ends the block at the end of the program (the end-of-run stage finish_log,
  // end_of_run.h): the anomalies of the telnet sessions on `lines`, the characters its
  // UTF-8 callers' lines dropped, and DTR as `pc`'s UART drives it then. `lines` and `pc`
  // must outlive the run.
  rt::Control::Hook EndOfRun(machine::pc::Pc& pc, const host::lines::HostLines& lines);
  // From now on the log hears of each rate the door sets that a tty: line of `lines` does
  // not run at. `lines` must outlive the run.
  void WatchLineRates(host::lines::HostLines& lines);
  // What the log hears of the run: the runtime's errors and the door's events.
  rt::RunEvents& Events() { return log_; }
  door::RunObserver& Observer() { return log_; }
  // See RunLog::Diagnosis and RunLog::Warning.
  void Diagnosis(std::string_view text) { log_.Diagnosis(text); }
  void Warning(std::string_view text) { log_.Warning(text); }

 private:
  HostRunLog(host::HostDescriptor file, std::string path, const machine::MonotonicClock& clock,
             LineSink complaints);
  void WriteLine(std::string_view line);

  host::HostDescriptor file_;
  const std::string path_;
  const LineSink complaints_;
  bool failed_ = false;
  RunLog log_;
};

}  // namespace quorvel::app
