// Carrier lost at every checkpoint of a run, one run per checkpoint, for each of the ways a
// run can go. The outcome each run must have is worked out from where that checkpoint lies
// in the flow (is the watch on yet, is an error being handled, is the port given back,
// which file is open on the door's channel, has the hand-off line been written), never
// taken from a disturbed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc/uart8250_registers.h"
#include "serial/com_state.h"
#include "tests/support/runtime_errors.h"
#include "tests/support/simulated_door.h"

namespace quorvel::testing {
namespace {

using machine::Key;
using std::chrono::milliseconds;

const std::string kBefore = "left by an earlier run\r\n";
const std::string kCarrierLost = AsLine(door::kCarrierLostLine);
constexpr int kHandOffChannelProbe = 2;  // a second channel, used only to look
constexpr int kExtraCheckpoints = 3;     // indices past the end of an undisturbed run
constexpr uint8_t kDtrRaised = 0x03;     // DTR and RTS: MCR as the board left it
constexpr uint8_t kDtrDropped = 0x02;    // RTS only
constexpr uint8_t kCom1Vector = serial::ComPortTable[0].VectorNumber;
constexpr uint8_t kCom1MaskBit = serial::ComPortTable[0].IrqMaskBit;

enum class Exit { KeepLine, HangUp };

// One way a run can go. The keys come long before the watch's first tick (two seconds
// after it is switched on), so an undisturbed run never meets a tick.
struct Path {
  const char* name;
  std::function<void(SimulatedDoor&)> prepare;
  uint8_t initial_mcr;
  bool opens_port;
  // The undisturbed outcome, as the dispatch rules give it for this path.
  std::optional<std::string> hand_off;
  Exit exit;
};

// What the probe sees at one checkpoint, before the carrier is touched.
struct Moment {
  bool trap_on = false;
  bool handling_error = false;
  bool port_installed = false;
  bool channel_open = false;
  bool hand_off_open = false;  // CORREO.BAT open for writing on the door's channel
  std::optional<std::string> hand_off;
};

struct Outcome {
  std::optional<std::string> hand_off;
  std::vector<std::optional<std::string>> hand_off_history;  // distinct contents in order
  Exit exit = Exit::HangUp;
  int carrier_lost_lines = 0;
};

// CORREO.BAT open for writing elsewhere makes opening it for reading fail with "File
// already open"; otherwise the look opens and closes it on a channel the door never uses.
bool HandOffOpenForWriting(SimulatedDoor& door) {
  rt::FileChannels& files = door.Runtime().Files();
  try {
    files.OpenForReading("CORREO.BAT", kHandOffChannelProbe, kAnySite);
  } catch (const rt::RuntimeError& error) {
    return error.number == static_cast<int16_t>(rt::Err::FileAlreadyOpen);
  }
  files.CloseFile(kHandOffChannelProbe, kAnySite);
  return false;
}

Moment Observe(SimulatedDoor& door) {
  const rt::Control& control = door.Runtime().Control();
  return Moment{
      .trap_on = control.Trap().IsOn(),
      .handling_error = control.HandlingError(),
      .port_installed = door.Com().State().Installed != 0,
      .channel_open = door.Runtime().Files().IsOpen(door::kDoorChannel),
      .hand_off_open = HandOffOpenForWriting(door),
      .hand_off = door.HandOff(),
  };
}

void AppendDistinct(std::vector<std::optional<std::string>>& history, const std::optional<std::string>& bytes) {
  if (history.empty() || history.back() != bytes) history.push_back(bytes);
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// The outcome when the carrier drops just before checkpoint k (1-based) of a run whose
// undisturbed checkpoints are `trace`.
Outcome Expected(const Path& path, const std::vector<Moment>& trace, int k) {
  Outcome undisturbed{.hand_off = path.hand_off, .hand_off_history = {}, .exit = path.exit, .carrier_lost_lines = 0};
  const size_t seen = std::min(static_cast<size_t>(k), trace.size());
  for (size_t i = 0; i < seen; ++i) AppendDistinct(undisturbed.hand_off_history, trace[i].hand_off);

  Outcome outcome = undisturbed;
  if (static_cast<size_t>(k) > trace.size()) {
    // No such checkpoint: the run is over before the carrier drops.
    AppendDistinct(outcome.hand_off_history, path.hand_off);
    return outcome;
  }
  const Moment& at = trace[static_cast<size_t>(k) - 1];
  bool given_back = false;
  for (size_t i = 0; i + 1 < static_cast<size_t>(k); ++i) given_back |= trace[i].port_installed;
  given_back &= !at.port_installed;

  // Watch not on yet: its first tick would come two seconds after it is switched on,
  // and the run is over long before. An error being handled once the watch is on is
  // the menu route's, whose handling lasts to the end: the tick waits for a checkpoint
  // that never takes it. And once an exit has given the port back, ticks are ignored.
  if (!at.trap_on || at.handling_error || given_back) {
    AppendDistinct(outcome.hand_off_history, path.hand_off);
    return outcome;
  }

  // The tick is taken here: "Carrier is lost.", then the dispatch anew with Selection =
  // MenuCount, so rule 1, then the hang-up exit.
  outcome.carrier_lost_lines = 1;
  outcome.exit = Exit::HangUp;
  if (!at.channel_open) {
    outcome.hand_off = kAfterCall;
  } else if (!at.hand_off_open) {
    // The menu file, an item file or the configuration is open: rule 1 cannot open the
    // hand-off file ("File already open"), the menu route hangs up, nothing is written.
    outcome.hand_off = at.hand_off;
  } else {
    // CORREO.BAT is open: the end of the program closes it with what was written to it.
    // Its line has been written when only the close is left, i.e. the next checkpoint
    // of the undisturbed run finds the file closed again.
    const bool only_close_left =
        static_cast<size_t>(k) < trace.size() && !trace[static_cast<size_t>(k)].hand_off_open;
    outcome.hand_off = only_close_left ? path.hand_off : std::optional<std::string>("");
  }
  AppendDistinct(outcome.hand_off_history, outcome.hand_off);
  return outcome;
}

// DTR as the line saw it, consecutive repeats merged: the board's level, raised by the
// install, set by the exit, then what the uninstall leaves (the level found at install,
// or raised when it is raised at the close).
std::vector<bool> ExpectedDtr(const Path& path, Exit exit) {
  const bool initial = (path.initial_mcr & machine::pc::mcr::kDataTerminalReady) != 0;
  std::vector<bool> levels{initial};
  if (path.opens_port) {
    const bool at_exit = exit == Exit::KeepLine;
    for (bool level : {true, at_exit, initial || at_exit}) {
      if (levels.back() != level) levels.push_back(level);
    }
  }
  return levels;
}

uint8_t ExpectedMcr(const Path& path, Exit exit) {
  if (!path.opens_port) return path.initial_mcr;
  return static_cast<uint8_t>(path.initial_mcr | (exit == Exit::KeepLine ? machine::pc::mcr::kDataTerminalReady : 0));
}

std::vector<bool> DtrSince(SimulatedDoor& door, size_t first) {
  std::vector<bool> levels;
  const auto& history = door.Line().OutputHistory();
  for (size_t i = first; i < history.size(); ++i) {
    if (levels.empty() || levels.back() != history[i].data_terminal_ready) {
      levels.push_back(history[i].data_terminal_ready);
    }
  }
  return levels;
}

// A door on the simulated machine with the path's board, keys and UART, its local lines
// going to (redirected) standard output so that every line shown can be counted.
struct DoorRun {
  explicit DoorRun(const Path& path) : door({.redirection = {.output = true}}) {
    door.Pc().AttachUart(1, door.Line(), {.modem_control = path.initial_mcr});
    dtr_from = door.Line().OutputHistory().size() - 1;
    door.Drive().AddFile("C:\\CORREO.BAT", kBefore);
    path.prepare(door);
    vector_before = door.Pc().vectors().Get(kCom1Vector);
    mask_before = door.Pc().pic().MaskRegister();
  }
  SimulatedDoor door;
  size_t dtr_from = 0;
  machine::pc::FarAddress vector_before;
  uint8_t mask_before = 0;
};

void AddKeys(SimulatedDoor& door, std::string_view keys) {
  milliseconds at(100);
  for (char key : keys) {
    door.Console().AddKeyAt(at, Key::OfCharacter(static_cast<uint8_t>(key)));
    at += milliseconds(100);
  }
}

// The sample board without the file `without` (none when null), and the keys to type.
std::function<void(SimulatedDoor&)> Board(const char* without, std::string keys) {
  return [without, keys](SimulatedDoor& door) {
    if (without != nullptr) {
      AddSampleBoard(door.Drive(), {without});
    } else {
      AddSampleBoard(door.Drive());
    }
    AddKeys(door, keys);
  };
}

const Path kPaths[] = {
    {"a valid entry", Board(nullptr, "1"), kDtrRaised, true, "CALL MAILNET 2400 1 AAA BBB\r\n", Exit::KeepLine},
    {"one of the last two entries", Board(nullptr, "4"), kDtrDropped, true, kAfterCall, Exit::HangUp},
    {"an invalid digit, then a valid one", Board(nullptr, "73"), kDtrDropped, true, "CALL GAMES 2400 1 AAA BBB\r\n",
     Exit::KeepLine},
    {"a missing item file", Board(nullptr, "0"), kDtrRaised, true, kBefore, Exit::HangUp},
    {"a missing BBS.MNU", Board("BBS.MNU", "1"), kDtrDropped, true, kBefore, Exit::HangUp},
    {"a four-line QUORVEL.CFG",
     [](SimulatedDoor& door) {
       Board("QUORVEL.CFG", "1")(door);
       door.Drive().AddFile("C:\\QUORVEL.CFG", "Sample board\r\n38400\r\nN\r\nnot used\r\n");
     },
     kDtrRaised, false, "\r\n", Exit::HangUp},
    {"a missing QUORVEL.CFG", Board("QUORVEL.CFG", "1"), kDtrRaised, false, "\r\n", Exit::HangUp},
};

TEST(CarrierAtEveryCheckpoint, OutcomeFollowsThePlaceInTheFlow) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    std::vector<Moment> trace;
    {
      DoorRun undisturbed(path);
      undisturbed.door.OnCheckpoint([&](int) { trace.push_back(Observe(undisturbed.door)); });
      ASSERT_EQ(undisturbed.door.Run(), 0);
      ASSERT_EQ(undisturbed.door.HandOff(), path.hand_off);
      ASSERT_EQ(DtrSince(undisturbed.door, undisturbed.dtr_from), ExpectedDtr(path, path.exit));
    }
    ASSERT_FALSE(trace.empty());

    const int last = static_cast<int>(trace.size()) + kExtraCheckpoints;
    for (int k = 1; k <= last; ++k) {
      SCOPED_TRACE("carrier dropped before checkpoint " + std::to_string(k));
      const Outcome expected = Expected(path, trace, k);
      DoorRun run(path);
      SimulatedDoor& door = run.door;
      std::vector<std::optional<std::string>> history;
      door.OnCheckpoint([&door, &history, k](int index) {
        AppendDistinct(history, door.HandOff());
        if (index != k) return;
        door.Line().SetCarrier(false);
        door.Pc().Idle();
        if (const auto tick = door.Runtime().Control().NextTrapFiring()) door.Clock().AdvanceTo(*tick);
      });
      EXPECT_EQ(door.Run(), 0);
      AppendDistinct(history, door.HandOff());

      EXPECT_EQ(door.HandOff(), expected.hand_off);
      EXPECT_EQ(history, expected.hand_off_history);
      EXPECT_EQ(CountOf(door.Console().StandardOutput(), kCarrierLost), expected.carrier_lost_lines);
      EXPECT_EQ(DtrSince(door, run.dtr_from), ExpectedDtr(path, expected.exit));
      // The driver is gone: vector, the served line's mask bit and MCR as the uninstall
      // leaves them, and every file closed.
      EXPECT_FALSE(door.Com().State().Installed);
      EXPECT_EQ(door.Pc().vectors().Get(kCom1Vector), run.vector_before);
      EXPECT_EQ(door.Pc().pic().MaskRegister() & kCom1MaskBit, run.mask_before & kCom1MaskBit);
      EXPECT_EQ(door.Pc().UartAt(1)->Registers().mcr, ExpectedMcr(path, expected.exit));
      EXPECT_EQ(door.Runtime().Files().OpenCount(), 0);
      EXPECT_EQ(door.Drive().OpenHandles(), 0u);
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
