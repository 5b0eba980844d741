// The sysop's diagnostic lines.
#include "app/door_diagnosis.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/report_text.h"
#include "door/choice_poll_clock.h"
#include "door/door_texts.h"
#include "door/idle_limit.h"
#include "door/raising_sites.h"
#include "serial/com_state.h"

namespace quorvel::app {
namespace {

namespace site = door::site;

// Where port `port` (1 to 4) stands in the per-port arrays.
size_t IndexOf(int port) { return static_cast<size_t>(port - 1); }

bool IsSerialPort(int port) { return port >= 1 && port <= machine::pc::kSerialPortCount; }

std::optional<int> ConfigurationValueAt(const rt::Site& at) {
  const rt::Site reads[] = {site::kReadConfigLine1, site::kReadConfigLine2, site::kReadConfigLine3,
                            site::kReadConfigLine4, site::kReadConfigLine5};
  for (int value = 1; value <= 5; ++value) {
    if (reads[value - 1] == at) return value;
  }
  return std::nullopt;
}

bool WritesHandOff(const rt::Site& at) {
  const rt::Site writes[] = {site::kOpenAfterCallFile, site::kWriteAfterCallLine, site::kCloseAfterCallFile,
                             site::kOpenHandOffFile,   site::kWriteHandOffLine,   site::kCloseHandOffFile};
  return std::find(std::begin(writes), std::end(writes), at) != std::end(writes);
}

// " after 3 values": how far the reading came, nothing before the first.
std::string After(int count, const char* one, const char* many) {
  if (count <= 0) return {};
  return " after " + std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file name as the door built it: as it is when it is plain, quoted when it holds a
// blank, a quote or a byte outside printable ASCII.
std::string FileNameText(const door::Text& name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~' && c != '"'; });
  return plain && !name.empty() ? std::string(name) : QuotedText(name);
}

}  // namespace

DoorDiagnosis::DoorDiagnosis(LineSink sink, std::string board, const host::lines::SettingLookup& settings)
    : sink_(std::move(sink)), board_(std::move(board)) {
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    wiring_[IndexOf(port)] = settings(host::lines::LineSettingName(port));
  }
  // Only the local bindings matter here, and those never conflict: no door's port is needed
  // to read them. (A machine whose door's port was refused opens no port.)
  const auto read = host::lines::ReadLineSettings(settings, 0);
  if (const auto* lines = std::get_if<host::lines::LineSettings>(&read)) {
    for (size_t i = 0; i < local_.size(); ++i) local_[i] = lines->ports[i] == host::lines::LineBinding::Local;
  }
}

void DoorDiagnosis::Say(const std::string& line) {
  if (!finished_) sink_(line);
}

std::optional<std::string> DoorDiagnosis::BoardFileAt(const rt::Site& at) const {
  const std::string in = " in " + board_;
  if (at == site::kOpenConfiguration) return std::string(door::kConfigurationFile) + in;
  if (const std::optional<int> value = ConfigurationValueAt(at)) {
    return std::string(door::kConfigurationFile) + in + After(*value - 1, "value", "values");
  }
  if (at == site::kOpenMenu) return std::string(door::kMenuFile) + in;
  if (at == site::kMenuAtEnd || at == site::kReadMenuLine || at == site::kCountMenuLine) {
    return std::string(door::kMenuFile) + in + After(state_ ? state_->MenuCount : 0, "item", "items");
  }
  if (at == site::kOpenItemFile || at == site::kReadItemCommand) {
    if (state_ == nullptr) return "an item file" + in;
    return FileNameText(state_->ItemFile) + " (the item file of the key " + QuotedText(state_->ChoiceKey) + ")" + in;
  }
  return std::nullopt;
}

std::string DoorDiagnosis::PortNotWired(int16_t port) const {
  if (!IsSerialPort(port)) {
    const door::Text port_arg = state_ ? state_->Args.PortArg : door::Text();
    return "the command line's PORT " + QuotedText(port_arg) +
           " is no serial port: the door takes its first character, 1 to 4 (see quorvel(1))";
  }
  return "COM" + std::to_string(port) + " is not wired: " + NoWiringText(port, wiring_[IndexOf(port)]) +
         " (see quorvel(1))";
}

std::string DoorDiagnosis::HandOffOutcome() const {
  switch (hand_off_) {
    case HandOff::Written:
      return hand_off_line_.empty() ? "CORREO.BAT got an empty line" : "CORREO.BAT got " + QuotedText(hand_off_line_);
    case HandOff::Opened:
      return "CORREO.BAT opened but its line not written";
    case HandOff::Untouched:
      break;
  }
  return "CORREO.BAT left as it was";
}

void DoorDiagnosis::TellWaitingFailure() {
  if (!waiting_failure_) return;
  Say(*std::exchange(waiting_failure_, std::nullopt) + "; " + HandOffOutcome());
}

void DoorDiagnosis::ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> /*route*/) {
  if (const std::optional<std::string> file = BoardFileAt(error.site)) {
    // What CORREO.BAT gets is known only once the route has run its course.
    TellWaitingFailure();
    waiting_failure_ = "cannot read " + *file + ": " + QuotedError(error);
    return;
  }
  // "File already open" is the door's own channel, still holding a file that a lost carrier
  // left open, not the board directory.
  if (WritesHandOff(error.site) && error.number != static_cast<int16_t>(rt::Err::FileAlreadyOpen) &&
      !hand_off_failure_told_) {
    hand_off_failure_told_ = true;
    TellWaitingFailure();
    Say("cannot write " + std::string(door::kHandOffFile) + " in " + board_ + ": " + QuotedError(error) +
        "; the door hangs up, " + HandOffOutcome());
  }
}

void DoorDiagnosis::PortOpened(int16_t port, int32_t /*rate*/, int16_t result) {
  if (result == serial::kComInstalled) opened_port_ = port;
  if (result == serial::kComNoSuchPort) Say(PortNotWired(port));
}

void DoorDiagnosis::HandOffOpened() { hand_off_ = HandOff::Opened; }

void DoorDiagnosis::HandOffWritten(const door::Text& line) {
  hand_off_ = HandOff::Written;
  hand_off_line_ = line;
  TellWaitingFailure();
}

// Only the choice wait polls the input, and a local line brings no key of its own: the wait
// then ends at its idle limit (or at a signal that ends the run).
void DoorDiagnosis::LocalInputEnded() {
  if (idle_wait_told_ || phase_ != door::RunPhase::ChoiceWait || !opened_port_ || state_ == nullptr) return;
  const int port = *opened_port_;
  if (!IsSerialPort(port) || !local_[IndexOf(port)]) return;
  idle_wait_told_ = true;
  const int32_t polls = door::PollsToIdleLimit(*state_);
  const auto poll_ms = std::chrono::duration_cast<std::chrono::milliseconds>(door::kPollLength).count();
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(door::kPollLength * polls).count();
  const std::string setting = host::lines::LineSettingName(port) + "=" + wiring_[IndexOf(port)].value_or("");
  Say("no key can come (" + setting + ", and the local input has ended): the door waits up to its idle limit, " +
      std::to_string(polls) + " polls of " + std::to_string(poll_ms) + " ms (" + std::to_string(seconds) +
      " s), then hangs up without writing CORREO.BAT");
}

void DoorDiagnosis::Finish() {
  TellWaitingFailure();
  finished_ = true;
}

}  // namespace quorvel::app
