// The door's run events as the node runner reads them: every way a run ends, run on the
// simulated machine with the door's event record on a pipe, gives the record pinned in
// tests/app/door_events/ (which the runner's end-to-end tests replay through stand-in
// doors), and that record gives the runner the outcome it acts on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/door_event_record.h"
#include "app/node/door_outcome.h"
#include "app/run_listeners.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using app::node::DoorOutcome;
using machine::Key;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Golden(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "door_events" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void LocalKey(SimulatedDoor& door, char key) {
  door.Console().AddKeyAt(milliseconds(250), Key::OfCharacter(static_cast<uint8_t>(key)));
}

struct EventCase {
  const char* name;
  std::string_view without;  // a file left out of the sample board ("" for none)
  void (*script)(SimulatedDoor&);
  const char* golden;
  DoorOutcome outcome;
  bool com1_bound = true;
  std::vector<std::string> args{"2400", "1", "AAA", "BBB"};
};

const EventCase kCases[] = {
    {"an entry", "", [](SimulatedDoor& d) { LocalKey(d, '1'); }, "entry.events", DoorOutcome::KeptLine},
    {"log off", "", [](SimulatedDoor& d) { LocalKey(d, '5'); }, "log_off.events", DoorOutcome::LoggedOff},
    {"the entry before it", "", [](SimulatedDoor& d) { LocalKey(d, '4'); }, "log_off.events", DoorOutcome::LoggedOff},
    {"an invalid key, then log off", "",
     [](SimulatedDoor& d) {
       LocalKey(d, '7');
       d.Console().AddKeyAt(milliseconds(500), Key::OfCharacter('5'));
     },
     "log_off.events", DoorOutcome::LoggedOff},
    {"carrier lost", "", [](SimulatedDoor& d) { d.Line().SetCarrierAt(seconds(5), false); }, "carrier_lost.events",
     DoorOutcome::CarrierLost},
    {"idle limit", "", [](SimulatedDoor&) {}, "idle_limit.events", DoorOutcome::IdleLimit},
    {"a key without its item", "", [](SimulatedDoor& d) { LocalKey(d, '0'); }, "no_item.events", DoorOutcome::NoItem},
    {"an entry whose item is gone", "2.TXT", [](SimulatedDoor& d) { LocalKey(d, '2'); }, "no_item.events",
     DoorOutcome::NoItem},
    {"no QUORVEL.CFG", "QUORVEL.CFG", [](SimulatedDoor&) {}, "start_up_failure.events", DoorOutcome::StartUpFailure},
    {"a line that could not be opened", "", [](SimulatedDoor& d) { d.DoorUnderTest().StartOnIncompleteMachine(); },
     "start_up_failure.events", DoorOutcome::StartUpFailure},
    {"no BBS.MNU", "BBS.MNU", [](SimulatedDoor&) {}, "no_menu.events", DoorOutcome::HungUp},
    // the key answers the invalid-port message's key wait
    {"no UART at the port", "", [](SimulatedDoor& d) { LocalKey(d, 'x'); }, "no_line.events", DoorOutcome::NoLine,
     false},
    // a command line with fewer than three blanks ends in the fatal report, writing nothing
    {"the fatal report", "", [](SimulatedDoor&) {}, "fatal_report.events", DoorOutcome::FatalReport, true,
     {"2400", "1"}},
};

TEST(DoorEvents, EveryWayOutTellsItsOutcome) {
  for (const EventCase& c : kCases) {
    SimulatedDoor door(DoorSetup{.args = c.args, .redirection = {false, true}, .com1_bound = c.com1_bound});
    AddSampleBoard(door.Drive(), {c.without});
    c.script(door);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    app::DoorEventRecord record(ends[1]);
    // Told alongside another observer, as the program tells it beside the run log.
    door::RunObserver other;
    app::RunListeners observers;
    observers.AddObserver(other);
    observers.Add(record, record);
    door.Runtime().Control().SetRunEvents(observers);
    door.DoorUnderTest().SetObserver(observers);
    EXPECT_EQ(door.Run(), 0) << c.name;
    close(ends[1]);
    std::string told(4096, '\0');
    const ssize_t got = read(ends[0], told.data(), told.size());
    close(ends[0]);
    told.resize(got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_EQ(told, Golden(c.golden)) << c.name;
    EXPECT_EQ(app::node::OutcomeOfEvents(told), c.outcome) << c.name;
  }
}

TEST(DoorEvents, TheSettingNamesAnOpenDescriptor) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  const struct {
    std::optional<std::string> value;
    bool told;
  } cases[] = {
      {std::nullopt, false}, {"", false},
      // not a descriptor's number, or none that is open
      {"three", false}, {"-1", false}, {"3x", false}, {std::to_string(ends[0]), false},
      {std::to_string(ends[1]), true},
  };
  for (const auto& c : cases) {
    const auto record = app::DoorEventRecord::FromSetting(
        [&c](std::string_view name) { return name == "QUORVEL_EVENTS_FD" ? c.value : std::nullopt; });
    EXPECT_EQ(record != nullptr, c.told) << c.value.value_or("(unset)");
  }
  close(ends[1]);
}

TEST(DoorEvents, TheRunnerReadsWhatCame) {
  const struct {
    const char* record;
    DoorOutcome outcome;
  } cases[] = {
      // no exit told: a door that tells nothing, or one killed before it left
      {"", DoorOutcome::Untold},
      {"carrier-lost\nhand-off-written\n", DoorOutcome::Untold},
      // a lost carrier counts before the rest, and a record cut in its last line still tells
      {"no-item\ncarrier-lost\nexit hang-up\n", DoorOutcome::CarrierLost},
      {"hand-off-written\nexit keep-line", DoorOutcome::KeptLine},
      // the fatal report after an exit (its last file cannot be closed) ends the run
      {"hand-off-written\nexit hang-up\nexit fatal-report\n", DoorOutcome::FatalReport},
      // lines the runner does not know are passed over
      {"something-new\nhand-off-written\nexit hang-up\n", DoorOutcome::LoggedOff},
  };
  for (const auto& c : cases) EXPECT_EQ(app::node::OutcomeOfEvents(c.record), c.outcome) << c.record;
}

}  // namespace
}  // namespace quorvel::testing
