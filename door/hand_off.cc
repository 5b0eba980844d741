// The hand-off dispatch: what CORREO.BAT holds and which exit follows.
#include "door/door.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/item_hand_off_line.h"
#include "door/raising_sites.h"

namespace quorvel::door {

// Turns the selection into the one line left in CORREO.BAT, then leaves through ContinueAt, whose
// throw keeps one branch from running into the next. With MenuCount 5, selections 5 and 4 write
// the after-call command and hang up, while 3 writes the line from 3.TXT and keeps the caller
// connected. A carrier loss noticed at a checkpoint sets Selection to MenuCount and restarts this
// step, replacing an item's line with the after-call command.
void Door::HandOffDispatch() {
  observer_->PhaseEntered(RunPhase::Dispatch);
  Checkpoint();
  if (ActionOfSelection(state_.Selection, state_.MenuCount) == KeyAction::AfterCall) {
    WriteHandOffFile(AfterCallFileName(KeyAction::AfterCall), AfterCallLine(state_.Config));
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (ActionOfSelection(state_.Selection, state_.MenuCount) == KeyAction::AfterCallLowerCase) {
    WriteHandOffFile(AfterCallFileName(KeyAction::AfterCallLowerCase), AfterCallLine(state_.Config));
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (ActionOfSelection(state_.Selection, state_.MenuCount) == KeyAction::Item) {
    rt::FileChannels& files = rt_.Files();
    Checkpoint();
    state_.ItemFile = ItemFileName(state_.ChoiceKey);
    Checkpoint();
    // Read before CORREO.BAT is opened, so a missing or empty item file leaves the earlier
    // hand-off untouched.
    state_.ItemCommand = ReadItemCommand(files, kDoorChannel, state_.ItemFile, [this] { Checkpoint(); });
    Checkpoint();
    files.OpenForWriting(kHandOffFile, kDoorChannel, site::kOpenHandOffFile);
    observer_->HandOffOpened();
    Checkpoint();
    // Command RUN with fields 2400, 1, AAA, BBB gives "RUN 2400 1 AAA BBB".
    state_.HandOffLine = HandOffLineFor(state_.ItemCommand, state_.Args);
    Checkpoint();
    files.WriteLine(kDoorChannel, state_.HandOffLine, site::kWriteHandOffLine);
    Checkpoint();
    files.CloseFile(kDoorChannel, site::kCloseHandOffFile);
    observer_->HandOffWritten(state_.HandOffLine);
    Checkpoint();
    ContinueAt(Step::KeepLineExit);
  }
}

// Creates or empties the hand-off file and writes the one line into it.
void Door::WriteHandOffFile(const Text& name, const Text& line) {
  Checkpoint();
  WriteAfterCallFile(
      rt_.Files(), kDoorChannel, name, line, [this] { Checkpoint(); }, [this] { observer_->HandOffOpened(); });
  // Reached only after the close succeeds, since a failed write raises past it.
  observer_->HandOffWritten(line);
}

}  // namespace quorvel::door
