// The welcome, the menu and the wait for the caller's choice.
#include "door/choice_poll_clock.h"
#include "door/door.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/idle_limit.h"
#include "door/raising_sites.h"

namespace quorvel::door {

void Door::PresentMenu() {
  for (;;) {
    observer_->PhaseEntered(RunPhase::Welcome);
    Checkpoint();
    ShowLine(kWelcomeLine);
    Checkpoint();
    ShowLine(kBlankLine);
    Checkpoint();
    ShowLine(kChoicePromptLine);
    Checkpoint();
    ShowLine(kBlankLine);
    Checkpoint();
    rt_.Control().ArmErrorRoute(static_cast<rt::StepId>(Step::MenuRoute));
    ReadMenu();
    WaitForChoice();
    Checkpoint();
    state_.Selection = SelectionOfKey(state_.ChoiceKey);
    Checkpoint();
    if (ActionOfSelection(state_.Selection, state_.MenuCount) != KeyAction::TurnedAway) break;
    ShowLine(rt::JoinText(kInvalidNumberLead, rt::IntegerText(state_.MenuCount), site::kJoinInvalidNumber));
  }
  Checkpoint();
  ContinueAt(Step::HandOffDispatch);
}

// The caller's copy first, then the local one.
void Door::ShowLine(const Text& text) {
  const uint32_t stalls = com_.SendStalls();
  com_.ComSendLine(text);
  if (com_.SendStalls() != stalls) observer_->TransmitStalled(text);
  Checkpoint();
  rt_.Console().ScreenLine(text);
}

// Sends and counts every item of BBS.MNU.
void Door::ReadMenu() {
  observer_->PhaseEntered(RunPhase::ReadingMenu);
  Checkpoint();
  ReadMenuItems(rt_.Files(), kDoorChannel, state_.MenuCount, [this] { Checkpoint(); },
                [this](const Text& line) { ShowLine(line); });
}

void Door::WaitForChoice() {
  observer_->PhaseEntered(RunPhase::ChoiceWait);
  Checkpoint();
  state_.IdleCycles = 0;
  state_.LocalKey.clear();
  state_.ChoiceKey.clear();
  ChoicePollClock polls(rt_.Clock().Now());
  for (;;) {
    // Input that brings no key (telnet commands, say) wakes the door before the next poll
    // is due. Such a poll still looks at the line and the keyboard, but it is the same poll
    // looked at again and is not counted: otherwise a caller streaming commands would
    // reach the idle limit in seconds.
    const bool due = polls.PollsDone() < polls.PollsDueBy(rt_.Clock().Now());
    PollOnce(due ? 1 : 0);
    if (due) polls.PollRan();
    if (!state_.ChoiceKey.empty()) return;
    SleepAndCountEmptyPolls(polls);
  }
}

// One poll of the line and the local keyboard, counting `counted` (1, or 0 for a poll
// run again before the next is due) into the idle count. Leaves for the hang-up exit in
// the poll that completes the idle limit, dropping any key it brought.
void Door::PollOnce(int32_t counted) {
  rt_.Idle();
  Checkpoint();
  state_.ChoiceKey = com_.ComReadChar();
  Checkpoint();
  state_.LocalKey = rt_.Console().PollKey();
  Checkpoint();
  if (!state_.LocalKey.empty()) state_.ChoiceKey = state_.LocalKey;
  Checkpoint();
  CountPolls(counted);
  Checkpoint();
  if (state_.IdleCycles == kIdleCyclesLimit) {
    observer_->IdleLimitReached();
    ShowLine(kCallBackLine);
    Checkpoint();
    ContinueAt(Step::HangUpExit);
  }
}

// Counts `polls` polls into IdlePolls and IdleCycles, as that many single polls would.
void Door::CountPolls(int32_t polls) {
  const int32_t total = state_.IdlePolls + polls;
  state_.IdleCycles = AddInt16(state_.IdleCycles, total / kPollsPerCycle, site::kCountIdleCycles);
  state_.IdlePolls = static_cast<int16_t>(total % kPollsPerCycle);
}

// Sleeps until input may have come, the watch's next tick or the limit's poll, then counts
// the empty polls that would have run meanwhile.
void Door::SleepAndCountEmptyPolls(ChoicePollClock& polls) {
  int64_t must_run = polls.PollsDone() + PollsToIdleLimit(state_) - 1;
  if (const std::optional<machine::Nanos> tick = rt_.Control().NextTrapFiring()) {
    must_run = std::min(must_run, polls.FirstPollAtOrAfter(*tick));
  }
  must_run = std::max(must_run, polls.PollsDone());
  machine::Nanos wake = polls.DueTime(must_run);
  // Polls that input woke ran in less than a poll's length each, so the poll count can be
  // ahead of the clock: the watch's tick must still be taken when it falls due, not when
  // the count says that poll is due (a caller who streams commands would delay the notice
  // of a lost carrier without bound).
  if (const std::optional<machine::Nanos> tick = rt_.Control().NextTrapFiring()) {
    wake = std::min(wake, *tick + kPollLength);
  }
  rt_.SleepUntil(wake);
  const int64_t empty = polls.EmptyPollsToCount(rt_.Clock().Now(), must_run);
  CountPolls(static_cast<int32_t>(empty));
  polls.CountedWithoutRunning(empty);
}

}  // namespace quorvel::door
