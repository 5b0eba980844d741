// The hand-off dispatch: what CORREO.BAT holds and which exit follows.
#include "door/door.h"

namespace quorvel::door {
namespace {
const Text kBlank = " ";
const Text kItemSuffix = ".TXT";
}  // namespace

void Door::HandOffDispatch() {
  observer_->PhaseEntered(RunPhase::Dispatch);
  Checkpoint();
  if (state_.Selection == state_.MenuCount) {
    WriteHandOffFile("CORREO.BAT", state_.Config.AfterCallCommand);
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (state_.Selection == state_.MenuCount - 1) {
    WriteHandOffFile("correo.bat", state_.Config.AfterCallCommand);
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  if (state_.Selection < state_.MenuCount - 1) {
    rt::FileChannels& files = rt_.Files();
    const CommandArgs& args = state_.Args;
    Checkpoint();
    state_.ItemFile = rt::JoinText(state_.ChoiceKey, kItemSuffix);
    Checkpoint();
    files.OpenForReading(state_.ItemFile, kDoorChannel);
    Checkpoint();
    state_.ItemCommand = files.ReadItem(kDoorChannel);
    Checkpoint();
    files.CloseFile(kDoorChannel);
    Checkpoint();
    files.OpenForWriting("CORREO.BAT", kDoorChannel);
    observer_->HandOffOpened();
    Checkpoint();
    Text line = rt::JoinText(state_.ItemCommand, kBlank);
    line = rt::JoinText(line, args.RateArg);
    line = rt::JoinText(line, kBlank);
    line = rt::JoinText(line, args.PortArg);
    line = rt::JoinText(line, kBlank);
    line = rt::JoinText(line, args.ThirdArg);
    line = rt::JoinText(line, kBlank);
    state_.HandOffLine = rt::JoinText(line, args.RestArg);
    Checkpoint();
    files.WriteLine(kDoorChannel, state_.HandOffLine);
    Checkpoint();
    files.CloseFile(kDoorChannel);
    observer_->HandOffWritten(state_.HandOffLine);
    Checkpoint();
    ContinueAt(Step::KeepLineExit);
  }
}

// Creates or empties the hand-off file and writes the one line into it.
void Door::WriteHandOffFile(const Text& name, const Text& line) {
  rt::FileChannels& files = rt_.Files();
  Checkpoint();
  files.OpenForWriting(name, kDoorChannel);
  observer_->HandOffOpened();
  Checkpoint();
  files.WriteLine(kDoorChannel, line);
  Checkpoint();
  files.CloseFile(kDoorChannel);
  observer_->HandOffWritten(line);
}

}  // namespace quorvel::door
