// The board check's report. Every file is read through the runtime's file channels on
// the door's channel, exactly as the door reads it; the raw bytes are looked at only for
// the warnings about line ends and stray bytes.
#include "app/board_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

#include "app/report_text.h"
#include "door/command_line.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/item_hand_off_line.h"
#include "door/raising_sites.h"
#include "host/lines/tty_line.h"
#include "machine/ascii.h"
#include "machine/pc/serial_ports.h"
#include "runtime/file_channels.h"
#include "runtime/text.h"

namespace quorvel::app {
namespace ascii = machine::ascii;
namespace {

using rt::Text;

// The configuration, the menu and the item files are read one after another on this single
// channel, so a read that fails midway must close it before the next file is opened.
constexpr int kChannel = door::kDoorChannel;
// What a run does when the port the command line names has no UART.
constexpr const char* kInvalidPortOutcome =
    "the door reports an invalid port, waits for a local key, and the run ends as a lost carrier";
// A menu of 130 items prints 100 rows and then "... and 30 more"; every item is still counted.
constexpr size_t kMenuItemsShown = 100;

// A listed name (upper-cased) that ends in the item files' suffix after at least one
// character.
bool HasItemFileSuffix(const std::string& upper) {
  // The strict comparison turns away a name that is the suffix alone, so the stem cut off in
  // ReportItemFiles has at least one character.
  return upper.size() > door::kItemFileSuffix.size() && upper.ends_with(door::kItemFileSuffix);
}

// What one key does.
struct KeyOutcome {
  // This struct's equality compares all five fields, and ReportGroup merges keys by it: two keys
  // share a row only when their flags and rule agree as well as their text.
  std::string line;      // "kept", "hung up" or "-"
  std::string hand_off;  // what CORREO.BAT gets, or why nothing
  // ReportItemFiles goes by this number: a file whose key gives anything but 3 is reported as out
  // of reach.
  int rule = 0;          // 1 and 2: the after-call command; 3: the item rule; 0: turned away
  bool item_failed = false;
  bool item_empty = false;
  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// What the raw bytes of a file hold that the door reads differently than a person would,
// counted in one pass over the file, so that a file of any size takes bounded memory.
struct ByteFacts {
  // Counting goes on past the end mark, which lets CheckBytes work out how many bytes the door
  // leaves unread.
  uint64_t size = 0;                 // every byte of the file
  std::optional<uint64_t> end_mark;  // the offset of the first Ctrl-Z: the door reads no further
  uint64_t lone_lf = 0;              // before the end mark, as the counts below
  uint64_t lone_cr = 0;
  uint64_t nul = 0;
  // Stays empty when the file is empty or begins with Ctrl-Z.
  std::optional<char> last;          // the last byte the door reads

  void Take(char c) {
    ++size;
    // Past the mark only the size grows; the counts and the last byte stay as the door's reading
    // leaves them.
    if (end_mark) return;
    if (c == ascii::kCtrlZ) {
      // The size already includes this byte, so a Ctrl-Z that is the seventh byte gets offset 6.
      end_mark = size - 1;
      EndOfRead();
      return;
    }
    // A CR can be judged only when the next byte is known. In CR CR LF the second CR makes the
    // first one lone, and the LF then pairs with the second, so the result is one lone CR and no
    // lone LF.
    if (last == ascii::kCr && c != ascii::kLf) ++lone_cr;
    if (c == ascii::kLf && last != ascii::kCr) ++lone_lf;
    if (c == ascii::kNul) ++nul;
    last = c;
  }
  // A CR that ends what the door reads has no LF after it.
  void EndOfRead() {
    if (last == ascii::kCr) ++lone_cr;
    ended_ = true;
  }
  void Finish() {
    // Without this test a CR just before a Ctrl-Z would be counted twice, once at the mark and
    // once here.
    if (!ended_) EndOfRead();
  }

 private:
  bool ended_ = false;
};

// Holds the state of one report. The reading steps fill args_, config_ and menu_count_, and
// Evaluate works from these, so the command line, the configuration and the menu must be read
// before any key is evaluated. The drive, the listing and the wiring are held by reference and
// must outlive the checker.
class BoardChecker {
 public:
  BoardChecker(machine::dos::DosDrive& drive, const BoardListing& listing, const host::lines::SettingLookup& wiring)
      : drive_(drive), files_(drive), listing_(listing), wiring_(wiring) {}

  BoardReport Run(const std::string& board, const std::vector<std::string>& args, bool sample);

 private:
  // Text goes into the report at once, while warnings and errors are collected and come out
  // together at the end of Run, where they also decide the status.
  void Out(const std::string& line) { text_ += line + "\n"; }
  void Warn(const std::string& text) { warnings_.push_back("warning: " + text); }
  void Fail(const std::string& text) { errors_.push_back("error: " + text); }

  bool SplitArgs(const std::vector<std::string>& args);
  bool ReadConfiguration();
  // False when every run ends at the start-up route before the menu.
  bool ReportPort();
  void ReportUnreachableLines(int16_t door_port, const host::lines::LineSettings& lines);
  void ReportWiring(int16_t port, const host::lines::LineSettings& lines);
  bool ReadMenu();
  KeyOutcome Evaluate(const Text& key);
  void ReportKeys();
  void ReportGroup(const std::string& label, const std::string& others_label, const std::string& keys);
  void ReportItemFiles();
  void CheckBytes(const std::string& name);
  std::optional<ByteFacts> ReadByteFacts(const std::string& name);
  const BoardListing::Entry* Listed(const std::string& upper_name) const;

  machine::dos::DosDrive& drive_;
  rt::FileChannels files_;
  const BoardListing& listing_;
  const host::lines::SettingLookup& wiring_;
  std::string text_;
  std::vector<std::string> warnings_;
  std::vector<std::string> errors_;
  door::CommandArgs args_;
  door::ConfigLines config_;
  int16_t menu_count_ = 0;
  bool menu_read_ = false;
};

// Takes the upper-cased name, because the map is keyed that way. The pointer leads into the
// listing, and null means the listing has no such entry.
const BoardListing::Entry* BoardChecker::Listed(const std::string& upper_name) const {
  const auto found = listing_.entries.find(upper_name);
  return found == listing_.entries.end() ? nullptr : &found->second;
}

bool BoardChecker::SplitArgs(const std::vector<std::string>& args) {
  std::vector<const char*> pointers;
  // These pointers borrow the strings' own buffers, so args must stay unchanged until the command
  // text has been built.
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const Text command_text = rt::GetCommandText(pointers);
  try {
    door::SplitCommandLine(command_text, args_);
    return true;
  } catch (const rt::RuntimeError& error) {
    Fail("the command line " + QuotedText(command_text) +
         " has fewer than three blanks: the door ends with the fatal report (" + QuotedError(error) +
         ") and writes nothing");
    return false;
  }
}

bool BoardChecker::ReadConfiguration() {
  Out("QUORVEL.CFG, as the door reads it:");
  struct Value {
    const char* label;
    // A pointer to member lets one loop fill all five fields of config_. The rows must stay in the
    // order of the file: the reads are sequential, so even the values marked "not used" have to be
    // read to get to those after them.
    Text door::ConfigLines::* field;
    rt::Site site;  // where the door reads it
  };
  const Value values[] = {
      {"not used", &door::ConfigLines::ConfigLine1, door::site::kReadConfigLine1},
      {"locked rate", &door::ConfigLines::LockedRate, door::site::kReadConfigLine2},
      {"rate locked", &door::ConfigLines::RateLocked, door::site::kReadConfigLine3},
      {"not used", &door::ConfigLines::ConfigLine4, door::site::kReadConfigLine4},
      {"after-call command", &door::ConfigLines::AfterCallCommand, door::site::kReadConfigLine5},
  };
  try {
    files_.OpenForReading(door::kConfigurationFile, kChannel, door::site::kOpenConfiguration);
  } catch (const rt::RuntimeError& error) {
    Out("  cannot be read: " + QuotedError(error));
    Fail("QUORVEL.CFG cannot be read (" + QuotedError(error) +
         "): every run ends at the start-up route, CORREO.BAT gets an empty line (CR LF) and the door hangs up");
    return false;
  }
  int number = 1;
  for (const Value& value : values) {
    char label[64];
    std::snprintf(label, sizeof label, "  %d  %-19s", number, value.label);
    try {
      config_.*value.field = files_.ReadItem(kChannel, value.site);
    } catch (const rt::RuntimeError& error) {
      // Run goes on to read the menu even when the configuration fails, so the channel has to be
      // free again.
      files_.CloseFile(kChannel, door::site::kCloseConfigurationOnFailure);
      Out(std::string(label) + "missing: " + QuotedError(error));
      // The value that failed is not counted: a failure at value 2 reports "1 value", a failure at
      // value 1 reports "0 values".
      Fail("QUORVEL.CFG holds " + std::to_string(number - 1) + (number == 2 ? " value" : " values") +
           ", not five: every run ends at the start-up route, CORREO.BAT gets an empty line (CR LF) and the door "
           "hangs up");
      return false;
    }
    Out(std::string(label) + QuotedText(config_.*value.field));
    ++number;
  }
  files_.CloseFile(kChannel, door::site::kCloseConfiguration);
  return true;
}

bool BoardChecker::ReportPort() {
  const int16_t port = door::PortNumberFromArg(args_.PortArg);
  // The door refuses a wiring of its port that it cannot read before it looks at the rate;
  // another port's only leaves that port without a UART.
  const auto wiring = host::lines::ReadLineSettings(wiring_, port);
  // A refused wiring returns before the rate is looked at, in the door's own order, so a bad rate
  // is not reported as well.
  if (const auto* refused = std::get_if<host::lines::LineSettingsError>(&wiring)) {
    Out("  The port: never opened, the door refuses the wiring.");
    Fail(refused->message + ": the door refuses the wiring, and every run ends at the start-up route with the "
         "after-call command, the port never opened");
    return false;
  }
  ReportUnreachableLines(port, std::get<host::lines::LineSettings>(wiring));
  const Text* rate_text = door::PortRateText(config_, args_);
  // Null means that value 3 picks neither rate. The result is true in spite of the error, because
  // the run still gets past the start-up route and the menu and the keys are worth showing.
  if (rate_text == nullptr) {
    Out("  The port: never opened (value 3 is neither Y nor N).");
    Fail("value 3 of QUORVEL.CFG is " + QuotedText(config_.RateLocked) +
         ", neither Y nor N: the door never opens the port, and every run ends as a lost carrier at the watch's first "
         "look (about 2 s), with the after-call command");
    return true;
  }
  // The addresses are compared, not the texts: the locked rate and the caller's rate may read the
  // same, and only the pointer tells which field was chosen.
  const std::string source = rate_text == &config_.LockedRate ? "the locked rate (value 2)"
                                                              : "the caller's rate from the command line";
  int32_t rate = 0;
  try {
    rate = door::RateFromText(*rate_text);
  } catch (const rt::RuntimeError& error) {
    Out("  The port: not opened, the rate " + QuotedText(*rate_text) + " fails: " + QuotedError(error));
    Fail("the rate " + QuotedText(*rate_text) + " fails (" + QuotedError(error) +
         "): every run ends at the start-up route with the after-call command, the port never opened");
    return false;
  }
  std::string line = "  The port: COM" + std::to_string(port);
  // A rate of 2400 is shown as set on the port; 0, 1 or anything above 65535, such as 115200,
  // falls to the other branch, where the port keeps its rate.
  if (rate >= 2 && rate <= 65535) {
    line += " at " + std::to_string(rate) + " bits per second, " + source + ".";
  } else {
    line += ", rate " + std::to_string(rate) + " from " + source + ": the port keeps the rate the board set.";
  }
  Out(line);
  // This range test must come before ReportWiring, which uses port - 1 as an array index; port 0
  // would wrap round to a huge one.
  if (port < 1 || port > machine::pc::kSerialPortCount) {
    Warn("the port field " + QuotedText(args_.PortArg) + " gives port " + std::to_string(port) +
         ", not 1 to 4: " + kInvalidPortOutcome);
  } else {
    ReportWiring(port, std::get<host::lines::LineSettings>(wiring));
  }
  return true;
}

// The ports that the door's runs find without a line, as far as the check can tell without
// opening any: settings it cannot read, and tty: devices it cannot reach here.
void BoardChecker::ReportUnreachableLines(int16_t door_port, const host::lines::LineSettings& lines) {
  for (int port = 1; port <= machine::pc::kSerialPortCount; ++port) {
    const size_t index = static_cast<size_t>(port - 1);
    // A setting that could not be read already has its reason; the device is tried only when there
    // is none, and only for tty: endpoints.
    std::optional<std::string> reason = lines.refused[index];
    const std::optional<host::lines::HostEndpoint>& endpoint = lines.endpoints[index];
    if (!reason && endpoint && endpoint->kind == host::lines::HostEndpointKind::Tty) {
      if (const auto unreachable = host::lines::TtyLine::Unreachable(endpoint->path)) {
        reason = host::lines::LineSettingName(port) + ": " + *unreachable;
      }
    }
    if (!reason) continue;
    // The same reason has two outcomes: on the command line's port it ends every run, on another
    // port it only takes that UART away. Both are warnings, so by themselves they give status 1,
    // not 2.
    if (port == door_port) {
      Warn(*reason + ": with this wiring every run ends at the start-up route with the after-call command, the "
                     "port never opened");
    } else {
      Warn(*reason + ": COM" + std::to_string(port) +
           " has no UART in a run with this wiring, and the run goes on (only the command line's port decides it)");
    }
  }
}

// The port's wiring as this environment has it; the board's own may differ.
void BoardChecker::ReportWiring(int16_t port, const host::lines::LineSettings& lines) {
  const std::string name = host::lines::LineSettingName(port);
  const std::optional<std::string> value = wiring_(name);
  // The port must be 1 to 4 here, which ReportPort has tested. The decision rests on the parsed
  // binding; the raw setting text serves only for display.
  if (lines.ports[static_cast<size_t>(port - 1)] != host::lines::LineBinding::NoUart) {
    Out("  Its wiring here: " + name + "=" + value.value_or("") + ".");
    return;
  }
  const std::string unwired = NoWiringText(port, value);
  Out("  Its wiring here: none, " + unwired + ".");
  Warn(unwired + " here: the board must set it when it starts the door (see quorvel(1)); without it " +
       kInvalidPortOutcome);
}

bool BoardChecker::ReadMenu() {
  // Only the items shown are kept: a menu of any size is read in bounded memory, as the
  // door reads it.
  std::vector<Text> shown;
  size_t items = 0;
  std::optional<rt::RuntimeError> failure;
  try {
    // The callback runs once per item and keeps at most the first hundred, while menu_count_
    // receives the count on which the later key decisions depend.
    door::ReadMenuItems(
        files_, kChannel, menu_count_, door::NothingBetween,
        [&](const Text& item) {
          if (shown.size() < kMenuItemsShown) shown.push_back(item);
          ++items;
        });
  } catch (const rt::RuntimeError& error) {
    // Closes the channel whether the open or a later read failed, since ReportItemFiles,
    // ReportKeys and the door's own steps all go through the same one.
    files_.CloseFile(kChannel, door::site::kCloseMenu);
    // The error's site tells how far the reading got. After a failed open there is nothing to
    // list; after any other failure the items already read are still printed, because the caller
    // sees them before the door hangs up.
    if (error.site == door::site::kOpenMenu) {
      Out("BBS.MNU cannot be read: " + QuotedError(error));
      Fail("BBS.MNU cannot be read (" + QuotedError(error) +
           "): the caller gets the welcome lines, then the door hangs up and writes nothing");
      return false;
    }
    failure = error;
  }
  Out("BBS.MNU, as the caller sees it (" + std::to_string(items) + " items):");
  for (size_t i = 0; i < shown.size(); ++i) {
    // Room for two blanks, the 20 digits of the largest 64-bit count and the closing null.
    char number[24];
    std::snprintf(number, sizeof number, "  %-3zu", i + 1);
    Out(number + QuotedText(shown[i]));
  }
  if (items > shown.size()) Out("  ... and " + std::to_string(items - shown.size()) + " more");
  if (failure) {
    // The count is a 16-bit number that ends at 32767, so an overflow means too many items rather
    // than a fault in reading the file.
    if (failure->number == static_cast<int16_t>(rt::Err::Overflow)) {
      Fail("BBS.MNU holds more than 32767 items (" + QuotedError(*failure) +
           "): the door hangs up after sending them, and writes nothing");
    } else {
      Fail("reading BBS.MNU fails after " + std::to_string(items) + " items (" + QuotedError(*failure) +
           "): the door hangs up after sending them, and writes nothing");
    }
    return false;
  }
  if (menu_count_ > 9) {
    Warn("BBS.MNU has " + std::to_string(menu_count_) +
         " items: a key chooses one of the first nine only, so the last two (the ways out) cannot be chosen");
  }
  menu_read_ = true;
  return true;
}

// Plays one key press through the door's own decision functions and reads the item file where the
// action calls for it, but writes nothing. The tests are ordered so that the first obstacle the
// key meets is the one reported.
KeyOutcome BoardChecker::Evaluate(const Text& key) {
  // The action depends on the number of menu items as well as on the key, so the same key can mean
  // something else on a longer or shorter menu.
  const door::KeyAction action = door::ActionOfSelection(door::SelectionOfKey(key), menu_count_);
  const std::string unwritable = "nothing written: CORREO.BAT cannot be written";
  if (action == door::KeyAction::TurnedAway) return {"-", "turned away: invalid number, the menu again", 0};
  if (door::WritesAfterCall(action)) {
    const int rule = action == door::KeyAction::AfterCall ? 1 : 2;
    // The rule is set even when nothing can be written, so ReportItemFiles can still tell an
    // after-call key from an item key.
    if (!listing_.hand_off_writable) return {"hung up", unwritable, rule};
    return {"hung up", QuotedText(door::AfterCallLine(config_)) + " (the after-call command)", rule};
  }
  Text item;
  try {
    item = door::ReadItemCommand(files_, kChannel, door::ItemFileName(key), door::NothingBetween);
  } catch (const rt::RuntimeError& error) {
    // ReportKeys and ReportGroup evaluate many keys in a row, and one missing file must not leave
    // the channel taken for the next key.
    files_.CloseFile(kChannel, door::site::kCloseItemFile);
    KeyOutcome failed{"hung up", "nothing written: its .TXT file: " + QuotedError(error), 3};
    failed.item_failed = true;
    return failed;
  }
  // Comes after the item has been read, so an unreadable item file is reported as such even where
  // CORREO.BAT could not be written either.
  if (!listing_.hand_off_writable) return {"hung up", unwritable, 3};
  Text line;
  try {
    line = door::HandOffLineFor(item, args_);
  } catch (const rt::RuntimeError& error) {
    // The door has created CORREO.BAT by then and hangs up with it empty.
    return {"hung up", "CORREO.BAT left empty: the hand-off line: " + QuotedError(error), 3};
  }
  // The one outcome that keeps the line, and the one place where item_empty can be set.
  KeyOutcome kept{"kept", QuotedText(line), 3};
  kept.item_empty = item.empty();
  return kept;
}

// Shows the keys that differ one by one and the largest group of equal outcomes in a single last
// row. The keys must not be empty, since the row for the group reads outcomes[best].
void BoardChecker::ReportGroup(const std::string& label, const std::string& others_label, const std::string& keys) {
  std::vector<std::pair<std::string, KeyOutcome>> outcomes;
  for (const char key : keys) outcomes.emplace_back(std::string(1, key), Evaluate(Text(1, key)));
  // The outcome most keys share is shown once for all of them.
  size_t best = 0;
  size_t best_count = 0;
  // Each outcome is compared with all the others, 26 times 26 comparisons for the letters, which
  // needs no ordering or hash for KeyOutcome.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const auto count = static_cast<size_t>(std::count_if(outcomes.begin(), outcomes.end(), [&](const auto& other) {
      return other.second == outcomes[i].second;
    }));
    // The strict comparison leaves the first group in front when two are equally large.
    if (count > best_count) {
      best = i;
      best_count = count;
    }
  }
  char row[64];
  for (const auto& [key, outcome] : outcomes) {
    if (outcome == outcomes[best].second) continue;
    std::snprintf(row, sizeof row, "  %-9s%-10s", key.c_str(), outcome.line.c_str());
    Out(row + outcome.hand_off);
  }
  const KeyOutcome& shared = outcomes[best].second;
  // If 24 of the 26 letters share an outcome, the other two get rows of their own and this row is
  // headed "letters"; if all 26 agree, it is the only row and is headed "A..Z".
  std::snprintf(row, sizeof row, "  %-9s%-10s", best_count == outcomes.size() ? label.c_str() : others_label.c_str(),
                shared.line.c_str());
  Out(row + shared.hand_off);
}

void BoardChecker::ReportKeys() {
  Out("What each key does, for the command line " + QuotedText(args_.RateArg + " " + args_.PortArg + " " +
                                                               args_.ThirdArg + " " + args_.RestArg) + ":");
  Out("  key      line      CORREO.BAT");
  char row[64];
  // The keys go in keyboard order, with 0 last.
  for (const char key : std::string("1234567890")) {
    const KeyOutcome outcome = Evaluate(Text(1, key));
    std::snprintf(row, sizeof row, "  %-9c%-10s", key, outcome.line.c_str());
    Out(row + outcome.hand_off);
    // A failed item of a key the menu lists (1 up to the entry before the two ways out).
    const bool listed = key != '0' && door::ActionOfSelection(static_cast<int16_t>(key - '0'), menu_count_) ==
                                          door::KeyAction::Item;
    if (listed && outcome.item_failed) {
      // The warning quotes the failure from the word "error" onwards, so the text Evaluate builds
      // for a failed item must go on containing that word: substr throws when find does not come
      // upon it.
      Warn("menu entry " + std::string(1, key) + " has no readable " + std::string(1, key) + ".TXT: the key " +
           std::string(1, key) + " hangs up and writes nothing (" +
           outcome.hand_off.substr(outcome.hand_off.find("error")) + ")");
    }
    // Covers the digit keys; ReportItemFiles gives the same warning for the rest and leaves digits
    // out, so that no file is warned about twice.
    if (outcome.item_empty) {
      Warn(std::string(1, key) + ".TXT: its first item is empty, so the hand-off line begins with a blank");
    }
  }
  ReportGroup("A..Z", "letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Any other key (Enter, Esc, control and function keys, punctuation without a file
  // of its own) goes the way the Enter key does.
  const KeyOutcome other = Evaluate("\r");
  std::snprintf(row, sizeof row, "  %-9s%-10s", "others", other.line.c_str());
  // The Enter key only stands in for the whole group, so the error for its own file name is
  // replaced by a sentence that fits every key in the row.
  Out(row + (other.item_failed ? std::string("nothing written: no item file opens for the key") : other.hand_off));
  Out("  (a and A read the same file, A.TXT; a key names its file with .TXT after it)");
}

// Item files that no key reaches, and empty first items of letter files.
void BoardChecker::ReportItemFiles() {
  for (const auto& [upper, entry] : listing_.entries) {
    if (!HasItemFileSuffix(upper)) continue;
    // README.TXT leaves the stem README, six characters that no single key can name; A.TXT leaves
    // A, which is then evaluated as a key.
    const std::string stem = upper.substr(0, upper.size() - door::kItemFileSuffix.size());
    if (stem.size() != 1) {
      Warn(entry.name + ": no key reaches it (a key names a file of one character before .TXT)");
      continue;
    }
    const KeyOutcome outcome = Evaluate(stem);
    // A digit's file can exist and still be out of reach, because the menu takes that key for a
    // way out or turns it away before any file is opened.
    if (outcome.rule != 3) {
      Warn(entry.name + ": no key reaches it (the key " + stem + ": " +
           (outcome.rule == 0 ? std::string("turned away") : std::string("the after-call command")) + ")");
    } else if (outcome.item_empty && !(stem[0] >= '0' && stem[0] <= '9')) {
      Warn(entry.name + ": its first item is empty, so the hand-off line begins with a blank");
    }
  }
}

// Opens the file on the drive directly instead of through the channels, because the channels drop
// the very bytes that are to be counted here.
std::optional<ByteFacts> BoardChecker::ReadByteFacts(const std::string& name) {
  const machine::dos::DosOpened opened = drive_.Open("C:\\" + name, machine::dos::DosAccess::ReadOnly);
  // Gives no message: a file that cannot be opened has its error from the step that reads it as
  // the door does.
  if (opened.result != machine::dos::DosResult::Ok) return std::nullopt;
  ByteFacts facts;
  uint8_t buffer[4096];
  for (;;) {
    const machine::dos::DosTransferred read = drive_.Read(opened.handle, buffer);
    // A failed read ends the pass just as the end of the file does, and the facts then cover the
    // bytes read up to there.
    if (read.result != machine::dos::DosResult::Ok || read.count == 0) break;
    for (size_t i = 0; i < read.count; ++i) facts.Take(static_cast<char>(buffer[i]));
  }
  drive_.Close(opened.handle);
  // Needed after the loop, since a CR at the very end has no next byte to show that it stands
  // alone.
  facts.Finish();
  return facts;
}

// Line ends and stray bytes the door reads differently than a person reading the file.
void BoardChecker::CheckBytes(const std::string& name) {
  const BoardListing::Entry* entry = Listed(name);
  // Tested before the file is opened: a refused open returns without a word below, and the reason
  // would be lost.
  if (entry != nullptr && entry->symlink) {
    Warn(entry->name + " is a symbolic link: the door never follows one and refuses the file (error 75)");
    return;
  }
  const std::optional<ByteFacts> facts = ReadByteFacts(name);
  if (!facts || facts->size == 0) return;
  // Messages use the spelling in the directory where there is one, so that a person finds the file
  // under that name.
  const std::string shown = entry != nullptr ? entry->name : name;
  if (facts->lone_lf > 0) {
    Warn(shown + ": " + std::to_string(facts->lone_lf) +
         " line ends are LF alone: the door drops a lone LF, so those lines run together into one (as shown above)");
  }
  if (facts->lone_cr > 0) {
    Warn(shown + ": " + std::to_string(facts->lone_cr) +
         " line ends are CR alone: the door reads each as a line end, most other programs do not");
  }
  // The last byte is the last one before a Ctrl-Z, so text after the mark has no say in this
  // warning.
  if (facts->last && facts->last != ascii::kLf && facts->last != ascii::kCr) {
    Warn(shown + ": the last line has no line end (the door still reads it)");
  }
  if (facts->end_mark) {
    // In a file of 10 bytes with the mark at offset 6, the message names byte 7 and 3 bytes after
    // it.
    const uint64_t after = facts->size - *facts->end_mark - 1;
    Warn(shown + ": a Ctrl-Z at byte " + std::to_string(*facts->end_mark + 1) + " ends the file for the door" +
         (after > 0 ? ": the " + std::to_string(after) + " bytes after it are never read" : std::string()));
  }
  if (facts->nul > 0) Warn(shown + ": " + std::to_string(facts->nul) + " NUL bytes, which the door drops");
}

// Meant to be called once per checker: the messages pile up in the members, and the text is moved
// out at the end.
BoardReport BoardChecker::Run(const std::string& board, const std::vector<std::string>& args, bool sample) {
  Out("Board check of " + board + " (the door's own reading of its files; nothing is written)");
  if (listing_.unlisted_reason) {
    Out("The directory cannot be listed (" + *listing_.unlisted_reason +
        "): the door reaches its files by their exact names, and so does this check.");
    Out("Not looked for without the listing: names in another case than the door's, and item files of keys other "
        "than 0 to 9 and A to Z.");
  }
  Out("");
  // The command line and the configuration are both read whatever the other gives, so that one
  // report shows the errors of both. The port needs both and is skipped if either failed.
  const bool split = SplitArgs(args);
  const bool configured = ReadConfiguration();
  const bool started = split && configured && ReportPort();
  CheckBytes(door::kConfigurationFile);
  Out("");
  // ReadMenu stands first so that the menu is listed even when no run gets as far as showing it;
  // the other way round, the && would skip it.
  if (ReadMenu() && started) {
    Out("");
    ReportKeys();
    if (sample) Out("  (a sample command line; give the board's after the directory: --check DIR RATE PORT A B)");
    ReportItemFiles();
  } else if (split && !started) {
    Out("");
    Out("No key is taken: every run ends at the start-up route before the menu.");
  }
  CheckBytes(door::kMenuFile);
  // Every item file has its bytes checked, including those no key reaches, and also when the key
  // table was left out.
  for (const auto& [upper, entry] : listing_.entries) {
    if (HasItemFileSuffix(upper)) CheckBytes(upper);
  }
  if (const BoardListing::Entry* hand_off = Listed(door::kHandOffFile)) {
    Warn(hand_off->name + " is left from an earlier run: the door leaves it unchanged when a run hangs up on an error "
         "or at the idle limit, so the board should delete it before each run");
  }
  if (!listing_.hand_off_writable) Warn("CORREO.BAT cannot be written here: every run hangs up and writes nothing");
  Out("");
  BoardReport report;
  for (const std::string& line : errors_) Out(line);
  for (const std::string& line : warnings_) Out(line);
  // Errors outrank warnings: one error gives status 2 however many warnings there are, and the
  // number of warnings is then not printed.
  if (!errors_.empty()) {
    Out("The door cannot run this board as it should.");
    report.status = 2;
  } else if (!warnings_.empty()) {
    Out(std::to_string(warnings_.size()) + (warnings_.size() == 1 ? " warning." : " warnings."));
    report.status = 1;
  } else {
    Out("No warnings: the door runs every key as the table shows.");
  }
  report.text = std::move(text_);
  return report;
}

}  // namespace

// Makes a fresh checker for each report, so nothing carries over from one board to the next. With
// `sample` set, the arguments passed in are ignored in favour of the door's sample fields.
BoardReport CheckBoard(machine::dos::DosDrive& drive, const BoardListing& listing, const std::string& board,
                       const std::vector<std::string>& args, bool sample,
                       const host::lines::SettingLookup& wiring) {
  BoardChecker checker(drive, listing, wiring);
  const std::vector<std::string> sample_fields(door::kSampleCommandFields.begin(), door::kSampleCommandFields.end());
  return checker.Run(board, sample ? sample_fields : args, sample);
}

}  // namespace quorvel::app
