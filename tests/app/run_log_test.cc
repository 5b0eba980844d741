// The run log's block for every way a run can end, on the simulated machine: the lines
// the door's and the runtime's events give, in order, with the run's times from the fake
// clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/host_run_log.h"
#include "app/report_text.h"
#include "sim/fake_clock.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The four lines that Begin writes, the same for every row of kCases. The 7 in brackets is the
// number the tests pass to RunLog, and the command line is shown as its words joined by blanks.
const std::vector<std::string> kBegin = {
    "quorvel[7] run started 2000-01-01T00:00:00+0000",
    "quorvel[7] board /srv/board",
    "quorvel[7] command line \"2400 1 AAA BBB\"",
    "quorvel[7] ports COM1=local COM2=none COM3=none COM4=none",
};

// One run of the simulated door: how it is set up, what happens to it, and the lines it must log.
// The script is a plain function pointer, so the lambdas in the table cannot capture anything and
// work only on the door they are given.
struct LogCase {
  const char* name;
  std::vector<std::string> args;
  std::string_view without;  // a file left out of the sample board ("" for none)
  void (*script)(SimulatedDoor&);
  // After kBegin, without the "quorvel[7] " in front; a raising site as its module and code address.
  std::vector<std::string> lines;
};

// The key comes 250 ms into the run on the fake clock, which is why runs ended by a key report
// "after 0.25 s". The cast keeps a character above 127 from turning negative on its way to the
// key.
void LocalKey(SimulatedDoor& door, char key) {
  door.Console().AddKeyAt(milliseconds(250), Key::OfCharacter(static_cast<uint8_t>(key)));
}

// Stands above kCases because its rows copy it: within one source file such objects are
// initialised in the order they are written.
const std::vector<std::string> kStandardArgs = {"2400", "1", "AAA", "BBB"};
// The first line of each row whose port opened. Rows that fail earlier, such as the one without
// QUORVEL.CFG, begin with their error and end with "DTR untouched".
const char* const kPortOpened = "port COM1 at 2400 bits per second: result 0, installed";
// The simulated board raised DTR before the door opened the port, so the close restores it.
const char* const kDtrRestored =
    "DTR left raised on COM1: dropped by the exit, then restored by the close as the port was found";

const LogCase kCases[] = {
    {"entry chosen", kStandardArgs, "", [](SimulatedDoor& d) { LocalKey(d, '1'); },
     {kPortOpened, "CORREO.BAT written: \"CALL MAILNET 2400 1 AAA BBB\"", "exit KeepLineExit: DTR raised",
      "DTR left raised on COM1", "run ended: exit status 0 after 0.25 s"}},
    {"last entry chosen", kStandardArgs, "", [](SimulatedDoor& d) { LocalKey(d, '5'); },
     {kPortOpened, "CORREO.BAT written: \"CALL GOODBYE\"", "exit HangUpExit: DTR dropped",
      kDtrRestored, "run ended: exit status 0 after 0.25 s"}},
    {"idle limit", kStandardArgs, "", [](SimulatedDoor&) {},
     {kPortOpened, "idle limit reached: the caller pressed no key", "exit HangUpExit: DTR dropped",
      "CORREO.BAT left as it was, after the idle limit", kDtrRestored,
      "run ended: exit status 0 after 300.00 s"}},
    {"carrier lost", kStandardArgs, "", [](SimulatedDoor& d) { d.Line().SetCarrierAt(seconds(5), false); },
     {kPortOpened, "carrier lost, noticed after 5.9 s in the choice wait", "CORREO.BAT written: \"CALL GOODBYE\"",
      "exit HangUpExit: DTR dropped", kDtrRestored, "run ended: exit status 0 after 5.93 s"}},
    {"error under the start-up route", kStandardArgs, "QUORVEL.CFG", [](SimulatedDoor& d) { LocalKey(d, '1'); },
     {"error 53 \"File not found\" in reading QUORVEL.CFG at QUORVEL 1000:0112: StartupRoute sends the "
      "run to HandOffDispatch",
      "CORREO.BAT written: \"\"", "exit HangUpExit: DTR dropped", "DTR untouched: the door opened no port",
      "run ended: exit status 0 after 0.00 s"}},
    {"error under the menu route", kStandardArgs, "", [](SimulatedDoor& d) { LocalKey(d, '0'); },
     {kPortOpened,
      "error 53 \"File not found\" in the hand-off dispatch at QUORVEL 1000:0328: MenuRoute sends the run to "
      "HangUpExit",
      "exit HangUpExit: DTR dropped", "CORREO.BAT left as it was, after error 53 \"File not found\"",
      kDtrRestored, "run ended: exit status 0 after 0.25 s"}},
    {"a line that could not be opened", kStandardArgs, "",
     [](SimulatedDoor& d) { d.DoorUnderTest().StartOnIncompleteMachine(); },
     {"error 68 \"Device unavailable\" in the port steps at QUORVEL 1000:01AD: StartupRoute sends the "
      "run to HandOffDispatch",
      "CORREO.BAT written: \"CALL GOODBYE\"", "exit HangUpExit: DTR dropped",
      "DTR untouched: the door opened no port", "run ended: exit status 0 after 0.00 s"}},
    // The caller's line takes nothing: the transmit buffer and THR hold the first 129 bytes,
    // the menu line that comes to them waits its 5 s, then it and the rest are dropped; the
    // key taken afterwards still hands the caller on.
    {"transmission stalled", kStandardArgs, "",
     [](SimulatedDoor& d) {
       // The expected log line quotes the fourth entry, so the menu's text is fixed here instead
       // of being left to the sample board.
       d.Drive().AddFile("C:\\BBS.MNU",
                         "1 Mail from the network\r\n2 The sister board\r\n3 Files and door games\r\n"
                         "4 Back to the board\r\n5 Hang up\r\n");
       // Set before the run starts, so the line takes nothing from the first byte on.
       d.Line().SetReady(false);
       // The key arrives at 0.25 s, while the door is still held by the stalled line. It is acted
       // on only after the 5 s wait, so the run ends at 5.00 s.
       LocalKey(d, '1');
     },
     {kPortOpened,
      "transmit stalled on COM1 in reading BBS.MNU: no byte left for 5 s, so the rest of \"4 Back to the board\" "
      "was dropped, and every line after it until the caller takes a byte",
      "CORREO.BAT written: \"CALL MAILNET 2400 1 AAA BBB\"", "exit KeepLineExit: DTR raised",
      "DTR left raised on COM1", "run ended: exit status 0 after 5.00 s"}},
    {"command line cannot be split", {"2400", "1"}, "", [](SimulatedDoor&) {},
     {"error 5 \"Illegal function call\" in splitting the command line at QUORVEL 1000:0089: no route "
      "takes it, fatal report",
      "CORREO.BAT left as it was, after error 5 \"Illegal function call\"", "DTR untouched: the door opened no port",
      "run ended: exit status 0 after 0.00 s"}},
};

// Each row gets a new door and a new log. The script runs before the door does, since it only
// arranges what will happen, and the log is attached before Run so that no event is missed. The
// lines are then compared as a whole, which checks their order as well as their text.
TEST(RunLog, EveryWayOutGivesItsBlock) {
  for (const LogCase& c : kCases) {
    SimulatedDoor door(DoorSetup{.args = c.args, .redirection = {false, true}});
    AddSampleBoard(door.Drive(), {c.without});
    c.script(door);
    std::vector<std::string> lines;
    // The sink gets a view, so each line is copied into a string of its own before the call
    // returns.
    app::RunLog log([&lines](std::string_view line) { lines.emplace_back(line); }, door.Clock(), 7);
    // These texts are fixed and do not come from the row. That keeps kBegin valid even for the row
    // whose door gets only two words.
    log.Begin({"2000-01-01T00:00:00+0000", "/srv/board", {"2400", "1", "AAA", "BBB"},
               {"COM1=local", "COM2=none", "COM3=none", "COM4=none"}});
    // The runtime's events come in here and the door's through SetObserver below. Both feed the
    // same log, so its lines stand in the order things happened.
    door.Runtime().Control().SetRunEvents(log);
    // Finish is hooked to the end of the run, so its lines follow all others whichever way the run
    // ends. The DTR state is read when the hook runs, not now, and so shows what the exit did to
    // the port.
    door.Runtime().Control().AtEnd([&log, &door] { log.Finish(app::UartDtr(door.Pc()), {}, 0); });
    door.DoorUnderTest().SetObserver(log);
    // The status is 0 for every row, also for the error that no route takes.
    EXPECT_EQ(door.Run(), 0) << c.name;
    std::vector<std::string> expected = kBegin;
    for (const std::string& line : c.lines) expected.push_back("quorvel[7] " + line);
    EXPECT_EQ(lines, expected) << c.name;
  }
}

TEST(RunLog, TelnetAnomaliesGetALinePerPortThatHasThem) {
  using Anomalies = host::lines::TelnetAnomalies;
  struct Case {
    const char* name;
    // No value means the port has no telnet session; a value of zeros means a session without
    // anomalies. Neither gives a line.
    std::vector<std::optional<Anomalies>> ports;  // COM1 first; nothing after the last given
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // nothing to report
      {"no telnet session", {}, {}},
      {"sessions without anomalies", {Anomalies{}, Anomalies{}}, {}},
      // each anomaly, then both, on the ports that have them
      {"one unexpected byte", {Anomalies{1, 0}}, {"telnet on COM1: 1 unexpected byte after IAC in a subnegotiation"}},
      {"unterminated on COM3", {std::nullopt, Anomalies{}, Anomalies{0, 1}},
       {"telnet on COM3: 1 subnegotiation unterminated at the close"}},
      {"both, on two ports", {Anomalies{2, 1}, std::nullopt, std::nullopt, Anomalies{0, 2}},
       {"telnet on COM1: 2 unexpected bytes after IAC in a subnegotiation, 1 subnegotiation unterminated at the close",
        "telnet on COM4: 2 subnegotiations unterminated at the close"}},
  };
  for (const Case& c : cases) {
    sim::FakeClock clock;
    std::vector<std::string> lines;
    app::RunLog log([&lines](std::string_view line) { lines.emplace_back(line); }, clock, 7);
    // Ports count from 1 and the list from 0, so COM3 reads the third entry. A port beyond the end
    // of the list answers as one without a session.
    log.Finish({}, [&c](int port) -> std::optional<Anomalies> {
      const auto index = static_cast<std::size_t>(port - 1);
      return index < c.ports.size() ? c.ports[index] : std::nullopt;
    }, 0);
    // No door runs here and Begin is not called, so only what Finish itself writes is expected.
    // The telnet lines stand between the one about CORREO.BAT and the one about DTR.
    std::vector<std::string> expected = {"quorvel[7] CORREO.BAT left as it was, after no dispatch"};
    for (const std::string& line : c.lines) expected.push_back("quorvel[7] " + line);
    expected.push_back("quorvel[7] DTR untouched: the door opened no port");
    // The fake clock is never moved, so the run takes no time.
    expected.push_back("quorvel[7] run ended: exit status 0 after 0.00 s");
    EXPECT_EQ(lines, expected) << c.name;
  }
}

TEST(RunLog, DroppedCharactersGetALinePerPortThatDroppedAny) {
  // A count of 0 and a port without a count both give no line. The counts 1 and 12 check the
  // singular and the plural, and the 12 stands second, so it must be reported for COM2.
  const std::vector<std::pair<std::vector<std::optional<uint64_t>>, std::vector<std::string>>> cases = {
      {{}, {}},
      {{0}, {}},  // a UTF-8 caller whose every character had its byte
      {{1}, {"UTF-8 caller on COM1: 1 character without a CP437 form dropped"}},
      {{std::nullopt, 12}, {"UTF-8 caller on COM2: 12 characters without a CP437 form dropped"}},
  };
  for (const auto& [dropped, logged] : cases) {
    // A named copy of the reference: a lambda cannot capture a structured binding in clang 14.
    const auto& ports = dropped;
    sim::FakeClock clock;
    std::vector<std::string> lines;
    app::RunLog log([&lines](std::string_view line) { lines.emplace_back(line); }, clock, 7);
    // The telnet argument is left empty, so the only extra lines can come from the dropped
    // characters.
    log.Finish({}, {}, 0, [&ports](int port) -> std::optional<uint64_t> {
      const auto index = static_cast<std::size_t>(port - 1);
      return index < ports.size() ? ports[index] : std::nullopt;
    });
    std::vector<std::string> expected = {"quorvel[7] CORREO.BAT left as it was, after no dispatch"};
    for (const std::string& line : logged) expected.push_back("quorvel[7] " + line);
    expected.push_back("quorvel[7] DTR untouched: the door opened no port");
    expected.push_back("quorvel[7] run ended: exit status 0 after 0.00 s");
    EXPECT_EQ(lines, expected);
  }
}

TEST(RunLog, TextsAreQuotedWithTheirOddBytesEscaped) {
  // A quote and a backslash get a backslash in front. The control bytes and the byte above 127
  // become \x and two upper-case hex digits, so CR is \x0D, and a logged text cannot break its
  // line in two.
  EXPECT_EQ(app::QuotedText("CALL \"X\" \\ \r\n\x1a\xb3"), "\"CALL \\\"X\\\" \\\\ \\x0D\\x0A\\x1A\\xB3\"");
}

}  // namespace
}  // namespace quorvel::testing
