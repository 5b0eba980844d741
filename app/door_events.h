// What the door tells the program that started it (the node runner) of its run's outcome,
// when that program names a descriptor for it in the setting QUORVEL_EVENTS_FD=N: one line
// per event, each written whole in one write(2), in the order they happen. Unset, the door
// tells nothing and runs exactly as it does without it. The few events a run can have are
// bounded (none repeats with the caller's keys), so a pipe never fills.
#pragma once

#include <string_view>

namespace quorvel::app::door_events {

inline constexpr std::string_view kSetting = "QUORVEL_EVENTS_FD";

// The port steps found no line at the command line's port (no UART is wired there, or
// the port is not 1 to 4): the door shows its invalid-port message and goes on, so the
// carrier watch then finds no carrier. Told before that.
inline constexpr std::string_view kNoLine = "no-line";
// The carrier watch found the caller gone; the door writes the after-call command.
inline constexpr std::string_view kCarrierLost = "carrier-lost";
// The choice wait reached its idle limit; the door hangs up and writes nothing.
inline constexpr std::string_view kIdleLimit = "idle-limit";
// A start-up failure (the configuration, the rate, the line): the start-up route writes
// the after-call command.
inline constexpr std::string_view kStartUpFailure = "start-up-failure";
// The key's item could not be read (or CORREO.BAT could not be created for it): the door
// hangs up and writes nothing.
inline constexpr std::string_view kNoItem = "no-item";
// CORREO.BAT was written and closed.
inline constexpr std::string_view kHandOffWritten = "hand-off-written";
// The two exits, the last event of a run that ends normally.
inline constexpr std::string_view kKeptLine = "exit keep-line";
inline constexpr std::string_view kHungUp = "exit hang-up";
// The run ended in its fatal report instead of an exit (a command line it cannot split, a
// failure while another is handled, a start directory it cannot reach): whatever the
// hand-off file holds was not left for the board.
inline constexpr std::string_view kFatalReport = "exit fatal-report";

}  // namespace quorvel::app::door_events
