// The names of the door's phases and steps.
#include "door/run_observer.h"

#include "door/door.h"

namespace quorvel::door {

// Returns string literals, which stay valid for the whole run and must not be freed. The two exit
// phases give the same text as StepName does for their steps.
const char* RunPhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::SplittingCommandLine: return "splitting the command line";
    case RunPhase::ReadingConfiguration: return "reading QUORVEL.CFG";
    case RunPhase::PortSteps: return "the port steps";
    case RunPhase::Welcome: return "the welcome lines";
    case RunPhase::ReadingMenu: return "reading BBS.MNU";
    case RunPhase::ChoiceWait: return "the choice wait";
    case RunPhase::Dispatch: return "the hand-off dispatch";
    case RunPhase::KeepLineExit: return "KeepLineExit";
    case RunPhase::HangUpExit: return "HangUpExit";
  }
  // Reached only by a value that is no enumerator, as each one returns above; a new phase needs
  // its own case.
  return "?";
}

const char* StepName(Step step) {
  switch (step) {
    case Step::MainSequence: return "MainSequence";
    case Step::StartupRoute: return "StartupRoute";
    case Step::MenuRoute: return "MenuRoute";
    case Step::PresentMenu: return "PresentMenu";
    case Step::HandOffDispatch: return "HandOffDispatch";
    case Step::KeepLineExit: return "KeepLineExit";
    case Step::HangUpExit: return "HangUpExit";
  }
  // As above, a Step cast from an unlisted number ends here.
  return "?";
}

}  // namespace quorvel::door
