// The door's main sequence, its port steps, the carrier watch, the two error routes and
// the two exits.
#include "door/command_line.h"
#include "door/configuration.h"
#include "door/door.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/raising_sites.h"

namespace quorvel::door {
namespace {

const Text kNoParity = "N";

}  // namespace

Door::Door(rt::Runtime& runtime, serial::ComDriver& com, Text command_text)
    : rt_(runtime), com_(com), command_text_(std::move(command_text)) {}

void Door::Run() {
  rt_.Control().RunSteps(static_cast<rt::StepId>(Step::MainSequence), [this](rt::StepId step) {
    RunStep(static_cast<Step>(step));
    // Every step ends by continuing elsewhere or by ending the program; one that falls
    // off its end has nowhere left to go but the hang-up exit.
    return static_cast<rt::StepId>(Step::HangUpExit);
  });
}

void Door::RunStep(Step step) {
  switch (step) {
    case Step::MainSequence: return MainSequence();
    case Step::StartupRoute: return StartupRoute();
    case Step::MenuRoute: return MenuRoute();
    case Step::PresentMenu: return PresentMenu();
    case Step::HandOffDispatch: return HandOffDispatch();
    case Step::KeepLineExit: return KeepLineExit();
    case Step::HangUpExit: return HangUpExit();
  }
}

void Door::ContinueAt(Step step) { throw rt::ContinueAt{static_cast<rt::StepId>(step)}; }

void Door::Checkpoint() { rt_.Control().Checkpoint(); }

void Door::MainSequence() {
  rt::Control& control = rt_.Control();
  observer_->PhaseEntered(RunPhase::SplittingCommandLine);
  Checkpoint();
  SplitCommandLine(command_text_, state_.Args);
  Checkpoint();
  control.ArmErrorRoute(static_cast<rt::StepId>(Step::StartupRoute));
  Checkpoint();
  observer_->PhaseEntered(RunPhase::ReadingConfiguration);
  ReadConfiguration(rt_.Files(), kDoorChannel, state_.Config);
  Checkpoint();
  if (machine_incomplete_) {
    observer_->PhaseEntered(RunPhase::PortSteps);
    rt::Raise(rt::Err::DeviceUnavailable, site::kMachineIncomplete);
  }
  state_.PortNumber = PortNumberFromArg(state_.Args.PortArg);
  Checkpoint();
  // The locked rate's test comes first and the caller's after it, each at its own place
  // between the checkpoints.
  const Text* const rate = PortRateText(state_.Config, state_.Args);
  if (rate == &state_.Config.LockedRate) PortSteps(*rate);
  Checkpoint();
  if (rate == &state_.Args.RateArg) PortSteps(*rate);
  Checkpoint();
  control.ArmTimedTrap(kCarrierWatchSeconds, [this] { CarrierWatch(); }, site::kArmCarrierWatch);
  Checkpoint();
  control.TrapOn();
  Checkpoint();
  rt_.Console().ClearScreen();
  Checkpoint();
  ContinueAt(Step::PresentMenu);
}

void Door::PortSteps(const Text& rate_text) {
  observer_->PhaseEntered(RunPhase::PortSteps);
  Checkpoint();
  state_.LineRate = RateFromText(rate_text);
  Checkpoint();
  state_.OpenResult = com_.ComOpen(state_.PortNumber, kReceiveBufferSize, kTransmitBufferSize);
  observer_->PortOpened(state_.PortNumber, state_.LineRate, state_.OpenResult);
  Checkpoint();
  com_.ComSetRate(state_.LineRate);
  Checkpoint();
  com_.ComSetLine(kNoParity, kDataBits, kStopBits);
  ShowOpenResult();
}

// The result messages go to the local screen only; none of them ends the run.
void Door::ShowOpenResult() {
  rt::LocalConsole& console = rt_.Console();
  Checkpoint();
  if (state_.OpenResult == serial::kComAlreadyInstalled) {
    ShowResultMessage(kAlreadyInstalledLines);
    console.ClearScreen();
  }
  Checkpoint();
  if (state_.OpenResult == serial::kComNoSuchPort) {
    ShowResultMessage(kInvalidPortLines);
    console.WaitKey();
    console.ClearScreen();
  }
  Checkpoint();
  if (state_.OpenResult == serial::kComNoBufferMemory) {
    ShowResultMessage(kNoBufferMemoryLines);
    console.WaitKey();
    console.ClearScreen();
  }
}

// A port result message: its lines and the blank line after them, on the local screen.
void Door::ShowResultMessage(std::span<const Text> lines) {
  rt::LocalConsole& console = rt_.Console();
  for (const Text& line : lines) console.ScreenLine(line);
  console.ScreenLine(kBlankLine);
}

void Door::CarrierWatch() {
  Checkpoint();
  // Once an exit has given the port back there is no caller left to watch; acting on a
  // tick then would overwrite the hand-off line the exit is leaving for the board.
  if (port_given_back_) return;
  Checkpoint();
  if (com_.ComCarrier() != 0) return;
  observer_->CarrierLost();
  Checkpoint();
  rt_.Console().ScreenLine(kCarrierLostLine);
  Checkpoint();
  state_.Selection = state_.MenuCount;
  Checkpoint();
  rt::TrapReturnTo(static_cast<rt::StepId>(Step::HandOffDispatch));
}

void Door::StartupRoute() {
  Checkpoint();
  // The recovery's own dispatch failed (the hand-off file cannot be written, say):
  // recovering again would repeat it without end, so the run hangs up instead, still
  // inside this error's handling.
  if (startup_recovery_begun_) {
    observer_->RouteTaken(Step::StartupRoute, Step::HangUpExit);
    ContinueAt(Step::HangUpExit);
  }
  Checkpoint();
  state_.Selection = state_.MenuCount;
  Checkpoint();
  startup_recovery_begun_ = true;
  observer_->RouteTaken(Step::StartupRoute, Step::HandOffDispatch);
  rt_.Control().ResumeAt(static_cast<rt::StepId>(Step::HandOffDispatch));
}

void Door::MenuRoute() {
  observer_->RouteTaken(Step::MenuRoute, Step::HangUpExit);
  Checkpoint();
  ContinueAt(Step::HangUpExit);
}

void Door::KeepLineExit() {
  observer_->PhaseEntered(RunPhase::KeepLineExit);
  observer_->ExitTaken(Step::KeepLineExit, 1);
  GiveBackPort(1);
}

void Door::HangUpExit() {
  observer_->PhaseEntered(RunPhase::HangUpExit);
  observer_->ExitTaken(Step::HangUpExit, 0);
  GiveBackPort(0);
}

// Both exits: DTR raised (1) or dropped (0), the port given back, the program ended.
void Door::GiveBackPort(int16_t dtr) {
  Checkpoint();
  com_.ComSetDtr(dtr);
  Checkpoint();
  com_.ComClose();
  port_given_back_ = true;
  Checkpoint();
  rt_.Control().EndProgram(site::kEndProgram);
}

}  // namespace quorvel::door
