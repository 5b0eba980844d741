// Formatting the run log's lines.
#include "app/run_log.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "app/report_text.h"
#include "door/door.h"
#include "machine/pc/serial_ports.h"
#include "runtime/fatal_report.h"
#include "serial/com_driver.h"
#include "serial/com_state.h"

namespace quorvel::app {
namespace {

// snprintf returns the length the whole text would need, so the result is clamped to the 255
// characters that fit: a 300-character text comes back as its first 255. Callers join texts of
// unknown length, such as quoted ones, outside this call so that they are not cut.
std::string Format(const char* format, auto... values) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, format, values...);
  if (n < 0) return {};
  return std::string(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// "QUORVEL 1000:0031": the module and code address of the raising site, as the fatal
// report names them (the same in every build).
std::string SiteText(const rt::Site& site) {
  // Trailing blanks in the module's name are trimmed so that exactly one blank stands before the
  // address.
  std::string_view name = rt::ModuleOfSite(site).name;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name) + " " + rt::CodeAddressText(site);
}

const char* OpenResultText(int16_t result) {
  switch (result) {
    case serial::kComInstalled: return "installed";
    case serial::kComAlreadyInstalled: return "already installed";
    case serial::kComNoSuchPort: return "no UART at that port, or not 1 to 4";
    case serial::kComNoBufferMemory: return "not enough memory for the buffers";
  }
  return "unknown";
}

// "2 unexpected bytes after IAC in a subnegotiation": a count and what it counts, in the
// singular for one.
std::string Counted(uint64_t count, const char* one, const char* many) {
  // Zero takes the plural form; both users skip a count of zero before they get here.
  return Format("%llu ", static_cast<unsigned long long>(count)) + (count == 1 ? one : many);
}

// "telnet on COM1: 1 unexpected byte after IAC in a subnegotiation, 1 subnegotiation
// unterminated at the close", naming only what happened.
std::string TelnetAnomaliesText(int port, const host::lines::TelnetAnomalies& anomalies) {
  std::string text = Format("telnet on COM%d:", port);
  // The separator is a blank until a first item is written, then a comma: counts of 0 and 2 on
  // port 1 give "telnet on COM1: 2 subnegotiations unterminated at the close".
  const char* separator = " ";
  if (anomalies.unexpected_after_iac_in_subnegotiation != 0) {
    text += separator + Counted(anomalies.unexpected_after_iac_in_subnegotiation,
                                "unexpected byte after IAC in a subnegotiation",
                                "unexpected bytes after IAC in a subnegotiation");
    separator = ", ";
  }
  if (anomalies.unterminated_subnegotiations != 0) {
    text += separator + Counted(anomalies.unterminated_subnegotiations, "subnegotiation unterminated at the close",
                                "subnegotiations unterminated at the close");
  }
  return text;
}

}  // namespace

RunLog::RunLog(LineSink sink, const machine::MonotonicClock& clock, long pid)
    : sink_(std::move(sink)), clock_(clock), prefix_(Format("quorvel[%ld] ", pid)), start_(clock.Now()) {}

void RunLog::Line(std::string_view text) { sink_(prefix_ + std::string(text)); }

double RunLog::SecondsSinceStart() const {
  return std::chrono::duration<double>(clock_.Now() - start_).count();
}

void RunLog::Begin(const RunFacts& facts) {
  Line("run started " + facts.started);
  Line("board " + facts.board);
  // Arguments are joined with one blank and quoted as a whole, so their boundaries do not show. An
  // empty argument in the middle leaves two blanks in a row, while one at the front leaves no
  // trace.
  std::string command_line;
  for (const std::string& arg : facts.args) {
    if (!command_line.empty()) command_line += ' ';
    command_line += arg;
  }
  Line("command line " + QuotedText(command_line));
  std::string ports = "ports";
  for (const std::string& binding : facts.bindings) ports += " " + binding;
  Line(ports);
}

void RunLog::ErrorTaken(const rt::RuntimeError& error, std::optional<rt::StepId> route) {
  // Kept without the phase and site, because Finish reuses it as the reason CORREO.BAT was not
  // written.
  last_error_ = QuotedError(error);
  std::string text = last_error_ + " in " + door::RunPhaseName(phase_) + " at " + SiteText(error.site);
  if (route) {
    // The route's own step says where it sends the run; the line waits for it.
    pending_error_ = std::move(text);
    return;
  }
  fatal_ = true;
  Line(text + ": no route takes it, fatal report");
}

void RunLog::InternalFailureTaken(const rt::InternalFailure& failure) {
  fatal_ = true;
  last_error_ = QuotedText(failure.text());
  Line("failure " + last_error_ + " in " + door::RunPhaseName(phase_) + ": fatal report");
}

void RunLog::PortOpened(int16_t port, int32_t rate, int16_t result) {
  // Only a fresh install counts as opened. After any other result the port stays unset, and Finish
  // then neither probes DTR nor names a port for it.
  if (result == serial::kComInstalled) opened_port_ = port;
  Line(Format("port COM%d at %d bits per second: result %d, ", port, rate, result) +
       OpenResultText(result));
}

void RunLog::TransmitStalled(const door::Text& line) {
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(serial::kSendStallLimit).count();
  Line(Format("transmit stalled on COM%d in ", opened_port_.value_or(0)) + door::RunPhaseName(phase_) +
       Format(": no byte left for %lld s, so the rest of ", static_cast<long long>(limit)) + QuotedText(line) +
       " was dropped, and every line after it until the caller takes a byte");
}

// Both rates have the same type and the text names the running rate first, so the arguments go to
// Format in the opposite order to the parameters.
void RunLog::LineRateNotRun(int port, uint32_t asked, uint32_t runs) {
  Line(Format("tty line on COM%d runs at %u bits per second, not the %u the door set: the device does not take "
              "that rate",
              port, runs, asked));
}

void RunLog::RouteTaken(door::Step route, door::Step destination) {
  // Taking the pending text also empties it, so Finish does not write the same error again. With
  // nothing pending, the line starts with the plain word "error".
  std::string text = pending_error_.empty() ? std::string("error") : std::exchange(pending_error_, {});
  Line(text + ": " + door::StepName(route) + " sends the run to " + door::StepName(destination));
}

void RunLog::CarrierLost() {
  // The time counts from the log's construction to this call, not to the moment the carrier
  // dropped.
  Line(Format("carrier lost, noticed after %.1f s in ", SecondsSinceStart()) + door::RunPhaseName(phase_));
}

void RunLog::IdleLimitReached() {
  idle_limit_ = true;
  Line("idle limit reached: the caller pressed no key");
}

void RunLog::HandOffWritten(const door::Text& line) {
  hand_off_ = HandOff::Written;
  Line("CORREO.BAT written: " + QuotedText(line));
}

void RunLog::ExitTaken(door::Step exit, int16_t dtr) {
  exit_dtr_ = dtr;
  Line(std::string("exit ") + door::StepName(exit) + (dtr != 0 ? ": DTR raised" : ": DTR dropped"));
}

void RunLog::Finish(const DtrProbe& dtr, const TelnetProbe& telnet, int status,
                    const DroppedCharactersProbe& dropped) {
  if (finished_) return;
  finished_ = true;
  // An error whose route was announced but never reported its step would otherwise be missing from
  // the block.
  if (!pending_error_.empty()) Line(std::exchange(pending_error_, {}));
  if (hand_off_ != HandOff::Written) {
    // The first reason that applies wins: the idle limit goes before any error, and the error
    // named is the latest one, even if its route let the run go on.
    std::string why = idle_limit_       ? "the idle limit"
                      : !last_error_.empty() ? last_error_
                      : fatal_          ? "the fatal report"
                                        : "no dispatch";
    Line(hand_off_ == HandOff::Opened ? "CORREO.BAT opened but its line not written, after " + why
                                      : "CORREO.BAT left as it was, after " + why);
  }
  // An empty probe ends the loop before its first call, so a caller without telnet lines can pass
  // one.
  for (int port = 1; telnet && port <= machine::pc::kSerialPortCount; ++port) {
    const std::optional<host::lines::TelnetAnomalies> anomalies = telnet(port);
    if (anomalies && anomalies->Any()) Line(TelnetAnomaliesText(port, *anomalies));
  }
  for (int port = 1; dropped && port <= machine::pc::kSerialPortCount; ++port) {
    const std::optional<uint64_t> count = dropped(port);
    if (count && *count != 0) {
      Line(Format("UTF-8 caller on COM%d: ", port) +
           Counted(*count, "character without a CP437 form dropped", "characters without a CP437 form dropped"));
    }
  }
  // Three outcomes are kept apart: true for raised, false for dropped, and no value when the probe
  // is empty or finds no UART, which reads as "DTR unknown".
  std::optional<bool> raised;
  if (opened_port_ && dtr) raised = dtr(*opened_port_);
  // The order of the cases matters, since the later ones dereference the port and the DTR value
  // that the first two have ruled out as missing. An unset exit_dtr_ does not equal 0, so the
  // wording about the close restoring DTR appears only after an exit that dropped it.
  Line(!opened_port_ ? std::string("DTR untouched: the door opened no port")
       : !raised     ? std::string("DTR unknown")
       : *raised && exit_dtr_ == 0
           ? Format("DTR left raised on COM%d: dropped by the exit, then restored by the close as the port was found",
                    *opened_port_)
       : *raised     ? Format("DTR left raised on COM%d", *opened_port_)
                     : Format("DTR left dropped on COM%d", *opened_port_));
  Line(Format("run ended: exit status %d after %.2f s", status, SecondsSinceStart()));
}

}  // namespace quorvel::app
