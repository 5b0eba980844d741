// The whole door run on the simulated machine against a real board directory through the
// host drive: any QUORVEL.CFG, BBS.MNU and item file of the key the local keyboard gives
// (each a file, missing or a directory), an earlier CORREO.BAT or none. The run is what an
// independent reading of the board files by the item rule (fuzz/item_rule.h) and of the
// door's steps says:
//
// - QUORVEL.CFG gives its five values in order; one that cannot be read, or a rate the
//   third value chooses ("Y" the second value, "N" the command line's) that cannot be
//   taken, is a start-up failure: CORREO.BAT holds the fifth value (empty unless it was
//   read) and CR LF, the door hangs up. Any other third value leaves the port closed.
// - The welcome's four lines, then every item of BBS.MNU until its end, each shown on the
//   local screen and sent to the caller (an empty one sends nothing); a menu that cannot
//   be read to its end, or of more than 32767 items, hangs up, CORREO.BAT as it was.
// - The key is the digit's value, 0 for any other key; a digit above the count of items
//   is refused with its line and the display comes again, the wait then ending at the
//   idle limit ("Call back...", CORREO.BAT as it was) or, with the port closed, at the lost
//   carrier two seconds in (the fifth value into CORREO.BAT). So does the wait without a key.
// - The count, or the count less one, writes the fifth value; a lower one the first item of
//   the key's file (KEY.TXT, found whatever the case of its name), a blank and the four
//   fields of the command line, and the door keeps the line. A key whose name no file
//   can have (a control byte, a key without a character) or whose file is missing or
//   holds no item hangs up with CORREO.BAT as it was; a line longer than a text leaves
//   nothing of a line in it.
//
// What the door's event record tells (app/door_event_record.h) is the outcome the runner
// reads for that run (app/node/door_outcome.h). CORREO.BAT is only ever the whole line and
// CR LF, as it was, or (for a line too long) nothing of one.
//
// Input layout: a flags byte (bits 0-1, 2-3, 4-5: what is at QUORVEL.CFG, BBS.MNU and the
// item file: 0 and 1 the file, 2 nothing, 3 a directory; bit 6: an earlier CORREO.BAT;
// bit 7: the item file's name in the other case), a key byte (bits 0-1: a character, a key
// without one, no key, an unmapped key before the character; bits 2-3: the command line,
// from kCommandLines), the key's byte, QUORVEL.CFG's length and BBS.MNU's (two bytes each,
// low first), their bytes, then the item file's.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/door_event_record.h"
#include "app/node/door_outcome.h"
#include "app/run_listeners.h"
#include "door/command_line.h"
#include "door/door_texts.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/host_tree.h"
#include "fuzz/item_rule.h"
#include "host/host_drive.h"
#include "tests/support/simulated_door.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::ItemRule;
using namespace quorvel;
using app::node::DoorOutcome;
using machine::Key;

enum class Entry : uint8_t { File, AlsoFile, Nothing, Directory };
enum class KeyKind : uint8_t { Character, NoCharacter, None, UnmappedFirst };

constexpr uint8_t kEntryMask = 0x03;
constexpr int kMenuShift = 2;
constexpr int kItemShift = 4;
constexpr uint8_t kEarlierHandOffFlag = 1 << 6;
constexpr uint8_t kOtherCaseFlag = 1 << 7;
constexpr uint8_t kKeyKindMask = 0x03;
constexpr int kCommandLineShift = 2;
constexpr uint8_t kCommandLineMask = 0x03;
constexpr size_t kHeaderBytes = 7;
constexpr size_t kConfigValues = 5;
constexpr int kMostMenuItems = 32767;
constexpr size_t kLongestText = 32767;
constexpr int32_t kLowestWatchedRate = 300;  // the caller's copy is checked from this rate on
constexpr int32_t kHighestRate = 65535;      // the port takes rates up to this
constexpr machine::Nanos kKeyTime = std::chrono::milliseconds(250);
const std::string kCrLf = "\r\n";
const std::string kEarlierHandOff = "CALL EARLIER\r\n";

// The board's command lines (all for COM1), and the four fields each gives.
struct CommandLine {
  std::vector<std::string> args;
  std::array<std::string_view, 4> fields;
};
const std::array<CommandLine, 4> kCommandLines{{
    {{"2400", "1", "AAA", "BBB"}, {"2400", "1", "AAA", "BBB"}},
    {{"38400", "1", "node7", "Sys_Op", "extra  "}, {"38400", "1", "NODE7", "SYS_OP EXTRA  "}},
    {{"9600", "12", "x", ""}, {"9600", "1", "X", ""}},
    {{"2400.5", "1", "a", "b", "c"}, {"2400.5", "1", "A", "B C"}},
}};

// The board directory, emptied and laid out anew for each input; removed at exit.
struct Board {
  test_support::TempDirectory top;
  std::filesystem::path root;
  Board() : root(top / "board") { std::filesystem::create_directory(root); }
};

Board& TheBoard() {
  static Board board;
  return board;
}

void Make(const std::filesystem::path& path, Entry entry, std::string_view bytes) {
  switch (entry) {
    case Entry::File:
    case Entry::AlsoFile: {
      std::ofstream out(path, std::ios::binary);
      out << bytes;
      if (!out.flush()) fuzz::SetUpFailed(path.c_str());
      break;
    }
    case Entry::Directory:
      if (!std::filesystem::create_directory(path)) fuzz::SetUpFailed(path.c_str());
      break;
    case Entry::Nothing:
      break;
  }
}

std::optional<std::string> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsFile(Entry entry) { return entry == Entry::File || entry == Entry::AlsoFile; }

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

char OtherCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// What the run must be, by the independent reading.
struct Expected {
  DoorOutcome outcome = DoorOutcome::HungUp;
  // CORREO.BAT afterwards: the bytes, nothing for no file; `no_line` for a line too long
  // (no file, or an empty one).
  std::optional<std::string> hand_off;
  bool no_line = false;
  // A key whose file may be found or not: the line its item gives, when it has one.
  bool item_uncertain = false;
  std::optional<std::string> item_line;
  std::array<std::string, kConfigValues> config{};
  int16_t menu_count = 0;
  std::string screen;  // the local copy of every line shown
  std::string caller;  // what the caller gets, when the port is open
  bool port_open = false;
  int32_t rate = 0;
};

class Model {
 public:
  Model(const CommandLine& command_line, std::optional<std::string> earlier)
      : fields_(command_line.fields), earlier_(std::move(earlier)) {
    out_.hand_off = earlier_;
  }

  Expected Run(Entry config_entry, std::string_view config, Entry menu_entry, std::string_view menu,
               std::optional<std::string> key, Entry item_entry, std::string_view item, bool item_certain) {
    if (!ReadConfiguration(config_entry, config)) return StartUpFailure();
    const std::string& rate_locked = out_.config[2];
    if (rate_locked == "Y" || rate_locked == "N") {
      const std::string rate_text(rate_locked == "Y" ? out_.config[1] : std::string(fields_[0]));
      try {
        out_.rate = door::RateFromText(rate_text);
      } catch (const rt::RuntimeError&) {
        return StartUpFailure();
      }
      out_.port_open = true;
    }
    if (!Display(menu_entry, menu)) return Done(DoorOutcome::HungUp);
    if (!key) return WaitEndsWithoutAKey();
    const int16_t selection = key->size() == 1 && IsDigit(static_cast<uint8_t>((*key)[0])) ? (*key)[0] - '0' : 0;
    if (selection > out_.menu_count) {
      Show("Invalid number.  Select between 1 and  " + std::to_string(out_.menu_count));
      if (!Display(menu_entry, menu)) return Done(DoorOutcome::HungUp);
      return WaitEndsWithoutAKey();
    }
    if (selection >= out_.menu_count - 1) return WriteAfterCall(DoorOutcome::LoggedOff);
    return HandOffItem(item_entry, item, item_certain);
  }

 private:
  bool ReadConfiguration(Entry entry, std::string_view bytes) {
    if (!IsFile(entry)) return false;
    ItemRule rule(bytes);
    for (std::string& value : out_.config) {
      std::string read;
      if (rule.Next(read) != ItemRule::Failure::None) return false;
      value = read;
    }
    return true;
  }

  // The welcome and the menu; false when the menu cannot be read to its end.
  bool Display(Entry entry, std::string_view bytes) {
    for (const door::Text& line : {door::kWelcomeLine, door::kBlankLine, door::kChoicePromptLine, door::kBlankLine}) {
      Show(line);
    }
    out_.menu_count = 0;
    if (!IsFile(entry)) return false;
    ItemRule rule(bytes);
    while (!rule.AtEnd()) {
      std::string item;
      if (rule.Next(item) != ItemRule::Failure::None) return false;
      Show(item);
      if (out_.menu_count == kMostMenuItems) return false;
      ++out_.menu_count;
    }
    return true;
  }

  Expected WaitEndsWithoutAKey() {
    if (out_.port_open) {
      Show(door::kCallBackLine);
      return Done(DoorOutcome::IdleLimit);
    }
    out_.screen += door::kCarrierLostLine + kCrLf;
    return WriteAfterCall(DoorOutcome::CarrierLost);
  }

  Expected HandOffItem(Entry entry, std::string_view bytes, bool certain) {
    std::string command;
    const bool readable = IsFile(entry) && ItemRule(bytes).Next(command) == ItemRule::Failure::None;
    std::string line = command;
    for (const std::string_view field : fields_) line.append(" ").append(field);
    if (!certain) {
      // The key's name decides whether its file is found; what follows is then as for one
      // that is, or as for one that is not.
      out_.item_uncertain = true;
      if (readable) out_.item_line = line;
      return Done(DoorOutcome::NoItem);
    }
    if (!readable) return Done(DoorOutcome::NoItem);
    if (line.size() > kLongestText) {
      out_.no_line = true;
      return Done(DoorOutcome::HungUp);
    }
    out_.hand_off = line + kCrLf;
    return Done(DoorOutcome::KeptLine);
  }

  Expected WriteAfterCall(DoorOutcome outcome) {
    out_.hand_off = out_.config[4] + kCrLf;
    return Done(outcome);
  }

  Expected StartUpFailure() { return WriteAfterCall(DoorOutcome::StartUpFailure); }

  Expected Done(DoorOutcome outcome) {
    out_.outcome = outcome;
    return out_;
  }

  void Show(const std::string& text) {
    out_.screen += text + kCrLf;
    if (out_.port_open && !text.empty()) out_.caller += text + kCrLf;
  }

  std::array<std::string_view, 4> fields_;
  std::optional<std::string> earlier_;
  Expected out_;
};

// The run, as the door's state, files and outputs show it.
void CheckRun(testing::SimulatedDoor& door, const Expected& expected, const std::string& told) {
  const door::DoorState& state = door.State();
  const std::optional<std::string> hand_off = FileBytes(TheBoard().root / "CORREO.BAT");
  const DoorOutcome outcome = app::node::OutcomeOfEvents(told);
  if (expected.item_uncertain) {
    // Either the key's file was found and its item's line kept (or, too long, nothing of a
    // line written), or nothing was written.
    const std::optional<std::string>& line = expected.item_line;
    if (outcome == DoorOutcome::KeptLine) {
      Check(line && line->size() <= kLongestText && hand_off == *line + kCrLf);
    } else if (outcome == DoorOutcome::HungUp) {
      Check(line && line->size() > kLongestText && (!hand_off || hand_off->empty()));
    } else {
      Check(outcome == DoorOutcome::NoItem && hand_off == expected.hand_off);
    }
  } else {
    Check(outcome == expected.outcome);
    if (expected.no_line) {
      Check(!hand_off || hand_off->empty());
    } else {
      Check(hand_off == expected.hand_off);
    }
  }
  const std::array<const door::Text*, kConfigValues> config{&state.Config.ConfigLine1, &state.Config.LockedRate,
                                                            &state.Config.RateLocked, &state.Config.ConfigLine4,
                                                            &state.Config.AfterCallCommand};
  for (size_t k = 0; k < kConfigValues; ++k) Check(*config[k] == expected.config[k]);
  Check(state.MenuCount == expected.menu_count);
  Check(door.Console().StandardOutput() == expected.screen);
  if (expected.port_open) {
    Check(state.LineRate == expected.rate);
    if (expected.rate >= kLowestWatchedRate && expected.rate <= kHighestRate) {
      Check(expected.caller.starts_with(door.Sent()));
    }
  } else {
    Check(door.Sent().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const uint8_t flags = data[0];
  const auto key_kind = static_cast<KeyKind>(data[1] & kKeyKindMask);
  const CommandLine& command_line = kCommandLines[(data[1] >> kCommandLineShift) & kCommandLineMask];
  const auto key_byte = data[2];
  std::string_view rest(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  const auto take = [&rest](size_t length) {
    const std::string_view part = rest.substr(0, length);
    rest.remove_prefix(part.size());
    return part;
  };
  const std::string_view config = take(data[3] | static_cast<size_t>(data[4]) << 8);
  const std::string_view menu = take(data[5] | static_cast<size_t>(data[6]) << 8);
  const std::string_view item = rest;
  const auto config_entry = static_cast<Entry>(flags & kEntryMask);
  const auto menu_entry = static_cast<Entry>((flags >> kMenuShift) & kEntryMask);
  auto item_entry = static_cast<Entry>((flags >> kItemShift) & kEntryMask);

  // The key as the door takes it, and its item file's host name (none for a key no host
  // name can hold). A letter or digit names its file; any other key's file may be found or
  // not, by the file-name rules the file_name target checks.
  std::optional<std::string> key;
  std::string item_name;
  bool item_certain = true;
  switch (key_kind) {
    case KeyKind::Character:
    case KeyKind::UnmappedFirst:
      key = std::string(1, static_cast<char>(key_byte));
      if (key_byte != '/' && key_byte != '\0') item_name = *key + ".TXT";
      if ((flags & kOtherCaseFlag) != 0) {
        for (char& c : item_name) c = OtherCase(c);
      }
      item_certain = IsDigit(key_byte) || IsLetter(key_byte) || key_byte < 0x20;
      if (key_byte < 0x20) item_entry = Entry::Nothing;  // refused by its name: no file needed
      break;
    case KeyKind::NoCharacter:
      key = std::string{'\0', static_cast<char>(key_byte)};
      break;
    case KeyKind::None:
      break;
  }
  if (item_name.empty()) item_entry = Entry::Nothing;

  Board& board = TheBoard();
  fuzz::EmptyDirectory(board.root);
  Make(board.root / "QUORVEL.CFG", config_entry, config);
  Make(board.root / "BBS.MNU", menu_entry, menu);
  if (!item_name.empty()) Make(board.root / item_name, item_entry, item);
  std::optional<std::string> earlier;
  if ((flags & kEarlierHandOffFlag) != 0) {
    earlier = kEarlierHandOff;
    Make(board.root / "CORREO.BAT", Entry::File, *earlier);
  }

  const std::unique_ptr<host::HostDrive> drive = host::HostDrive::RootedAt(board.root.string());
  Check(drive != nullptr);
  testing::SimulatedDoor door(
      testing::DoorSetup{.args = command_line.args, .redirection = {false, true}, .drive = drive.get()});
  switch (key_kind) {
    case KeyKind::Character: door.Console().AddKeyAt(kKeyTime, Key::OfCharacter(key_byte)); break;
    case KeyKind::NoCharacter: door.Console().AddKeyAt(kKeyTime, Key::OfCode(key_byte)); break;
    case KeyKind::UnmappedFirst:
      door.Console().AddKeyAt(kKeyTime, Key::OfUnmapped());
      door.Console().AddKeyAt(kKeyTime, Key::OfCharacter(key_byte));
      break;
    case KeyKind::None: break;
  }
  app::node::DoorEventPipe events;
  Check(events.Valid());
  app::DoorEventRecord record(events.DoorEnd());
  app::RunListeners listeners;
  listeners.AddObserver(record);
  door.DoorUnderTest().SetObserver(listeners);
  door.Run();
  const std::string told = events.Take();

  Model model(command_line, earlier);
  const Expected expected =
      model.Run(config_entry, config, menu_entry, menu, key, item_entry, item, item_certain);
  CheckRun(door, expected, told);
  return 0;
}
