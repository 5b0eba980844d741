// The door's decisions from what it has read: how a key becomes a selection and what the
// selection does against the menu's count, how the menu is read and counted, which rate
// the port steps set, and the after-call line. The door's own steps take them from here,
// and so do the programs that say ahead of a run what it will do (the board checks) or do
// the door's part when it cannot run (the node runner), so that none of them can tell a
// different story than the door.
#pragma once

#include <array>
#include <cstdint>

#include "door/door_state.h"
#include "door/door_texts.h"
#include "door/raising_sites.h"
#include "runtime/file_channels.h"

namespace quorvel::door {

// The file channel the door reads and writes the board's files on; one file is open at a
// time.
inline constexpr int kDoorChannel = 1;

// The sample command line the board checks use when they are given none.
inline constexpr std::array<const char*, 4> kSampleCommandFields = {"2400", "1", "AAA", "BBB"};

// The selection a key makes: the key's text read as a number and rounded to 16 bits (0
// for a key that is not a digit). Fails as that reading fails.
int16_t SelectionOfKey(const Text& key);

// What a selection does with a menu of `menu_count` entries. Above the count the caller is
// turned away and shown the menu again; the last entry and the one before it write the
// after-call command (under the hand-off file's two names) and hang up; every lower
// selection (0 and below included) reads its key's item file and writes the item's line.
enum class KeyAction : uint8_t { TurnedAway, AfterCall, AfterCallLowerCase, Item };
KeyAction ActionOfSelection(int16_t selection, int16_t menu_count);

// Whether the action writes the after-call command.
inline bool WritesAfterCall(KeyAction action) {
  return action == KeyAction::AfterCall || action == KeyAction::AfterCallLowerCase;
}

// The name the after-call command is written under for `action` (one of the two that write
// it); both name the same file once opened.
const Text& AfterCallFileName(KeyAction action);

// The line the after-call dispatch writes: the configuration's fifth value as read (empty
// when it was never read).
inline const Text& AfterCallLine(const ConfigLines& config) { return config.AfterCallCommand; }

// The item file a key reads: the key followed by ".TXT".
Text ItemFileName(const Text& key);

// The rate text the port steps set: the locked rate when the third value is Y, the
// caller's rate field when it is N, and nothing (the port is never opened) otherwise.
const Text* PortRateText(const ConfigLines& config, const CommandArgs& args);

// Reads BBS.MNU on `channel` as the door does: opens it, then until its end reads each
// item, hands it to `item` and adds one to `count` (set to 0 first; overflowing 32767
// fails), then closes it. `checkpoint` runs between the steps, where the door's timed
// watch may act. A failure leaves the file open and `count` at the items counted so far.
template <typename Checkpoint, typename Item>
void ReadMenuItems(rt::FileChannels& files, int channel, int16_t& count, Checkpoint checkpoint, Item item) {
  count = 0;
  checkpoint();
  files.OpenForReading(kMenuFile, channel, site::kOpenMenu);
  for (;;) {
    checkpoint();
    if (files.AtEndOfFile(channel, site::kMenuAtEnd) != 0) break;
    checkpoint();
    const Text line = files.ReadItem(channel, site::kReadMenuLine);
    checkpoint();
    item(line);
    checkpoint();
    count = AddInt16(count, 1, site::kCountMenuLine);
  }
  checkpoint();
  files.CloseFile(channel, site::kCloseMenu);
}

// Reads the first item of the item file `name` on `channel` as the dispatch does: opens
// it, reads the item and closes it, `checkpoint` between the steps. A failure leaves the
// file open when the open succeeded.
template <typename Checkpoint>
Text ReadItemCommand(rt::FileChannels& files, int channel, const Text& name, Checkpoint checkpoint) {
  files.OpenForReading(name, channel, site::kOpenItemFile);
  checkpoint();
  Text item = files.ReadItem(channel, site::kReadItemCommand);
  checkpoint();
  files.CloseFile(channel, site::kCloseItemFile);
  return item;
}

// Creates or empties `name` on `channel` and writes `line` into it with its line end, as
// the after-call dispatch does; `opened` runs once the file is open, `checkpoint` between
// the steps. A failure leaves what was written before it.
template <typename Checkpoint, typename Opened>
void WriteAfterCallFile(rt::FileChannels& files, int channel, const Text& name, const Text& line,
                        Checkpoint checkpoint, Opened opened) {
  files.OpenForWriting(name, channel, site::kOpenAfterCallFile);
  opened();
  checkpoint();
  files.WriteLine(channel, line, site::kWriteAfterCallLine);
  checkpoint();
  files.CloseFile(channel, site::kCloseAfterCallFile);
}

// For the callers that have no timed watch to let act, or nothing to do at a step.
inline void NothingBetween() {}
inline void NothingFor(const Text& /*item*/) {}

}  // namespace quorvel::door
