// The hand-off dispatch: what CORREO.BAT holds and which exit follows.
#include "door/door.h"
#include "door/door_texts.h"

namespace quorvel::door {

void Door::HandOffDispatch() {
  Checkpoint();
  if (state_.Selection == state_.MenuCount) {
    WriteHandOffFile(kHandOffFile, state_.Config.AfterCallCommand);
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (state_.Selection == state_.MenuCount - 1) {
    WriteHandOffFile(kHandOffFileLowerCase, state_.Config.AfterCallCommand);
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (state_.Selection < state_.MenuCount - 1) {
    rt::FileChannels& files = rt_.Files();
    const CommandArgs& args = state_.Args;
    Checkpoint();
    state_.ItemFile = rt::JoinText(state_.ChoiceKey, kItemFileSuffix);
    Checkpoint();
    files.OpenForReading(state_.ItemFile, kDoorChannel);
    Checkpoint();
    state_.ItemCommand = files.ReadItem(kDoorChannel);
    Checkpoint();
    files.CloseFile(kDoorChannel);
    Checkpoint();
    files.OpenForWriting(kHandOffFile, kDoorChannel);
    Checkpoint();
    Text line = rt::JoinText(state_.ItemCommand, kFieldSeparator);
    line = rt::JoinText(line, args.RateArg);
    line = rt::JoinText(line, kFieldSeparator);
    line = rt::JoinText(line, args.PortArg);
    line = rt::JoinText(line, kFieldSeparator);
    line = rt::JoinText(line, args.ThirdArg);
    line = rt::JoinText(line, kFieldSeparator);
    state_.HandOffLine = rt::JoinText(line, args.RestArg);
    Checkpoint();
    files.WriteLine(kDoorChannel, state_.HandOffLine);
    Checkpoint();
    files.CloseFile(kDoorChannel);
    Checkpoint();
    ContinueAt(Step::KeepLineExit);
  }
}

// Creates or empties the hand-off file and writes the one line into it.
void Door::WriteHandOffFile(const Text& name, const Text& line) {
  rt::FileChannels& files = rt_.Files();
  Checkpoint();
  files.OpenForWriting(name, kDoorChannel);
  Checkpoint();
  files.WriteLine(kDoorChannel, line);
  Checkpoint();
  files.CloseFile(kDoorChannel);
}

}  // namespace quorvel::door
