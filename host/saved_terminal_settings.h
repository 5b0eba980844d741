// The one registry of the terminal settings the program changes, one slot per terminal.
// Every holder of a terminal (host/terminal.h: the console's terminals, a tty: line, the
// gateway's caller) registers it here, before anything is changed, with the settings found
// on it and the rates it ran at (which the settings do not carry for a rate between the
// standard speeds). A terminal is known by its identity (host/same_file.h), whichever descriptor
// reaches it: a second holder of one terminal, through the same descriptor or another one
// (the console's terminal named again as a tty: line, two ports on one device), joins its
// slot, and the slot keeps the settings found first, before any holder changed them. The
// terminal facility gives them back when the last holder lets go; what ends the process
// without that (see ending_signals.h) calls RestoreTerminalSettings(), which gives every
// terminal still registered its settings found first. The terminal the curses console shows
// its screen on also gets the bytes that leave full-screen mode.
//
// Slots are filled and emptied only outside signal context, in an order that lets a signal
// handler running in the middle of a change see each slot either as it was or as it is
// after: a slot is marked in use after its contents are written and unmarked before they
// are touched, a holder's descriptor is written last when it joins and cleared first when
// it leaves, and so are the leave bytes.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/same_file.h"
#include "host/terminal_rate.h"

namespace quorvel::host {

// Room for more terminals than the program ever changes: the console's input and output
// and the lines of the four ports.
inline constexpr std::size_t kTerminalSettingsSlots = 8;
// Room for the holders of one terminal: each of those above could be the same one.
inline constexpr std::size_t kHoldersPerTerminal = 6;
// Room for the bytes that leave full-screen mode.
inline constexpr std::size_t kMaxLeaveBytes = 256;

// The settings found on a terminal: its termios settings and the rates it ran at, which the
// termios settings do not carry where they name a rate outside the standard speeds (a line
// a board left at 14400 bits per second).
struct FoundSettings {
  termios modes{};
  TerminalRates rates{};
};

// Gives the terminal at `fd` the settings `found`: tcsetattr(3), and then, where they name a
// rate outside the standard speeds, that rate, which tcsetattr cannot set (see
// terminal_rate.h). Only tcsetattr(3) and ioctl(2): safe in a signal handler. Fails
// (returns false) when tcsetattr does, the terminal as it was.
bool SetFoundSettings(int fd, const FoundSettings& found);

// A registry. The program has one (ProgramTerminalSettings()); tests make their own.
class SavedTerminalSettings {
 public:
  constexpr SavedTerminalSettings() = default;
  SavedTerminalSettings(const SavedTerminalSettings&) = delete;
  SavedTerminalSettings& operator=(const SavedTerminalSettings&) = delete;

  // Registers one holder more of the terminal at `fd`, with `found` as the settings it is to
  // be given back with, and `found_rates` as the rates it ran at (needed only where `found`
  // names a rate outside the standard speeds). A terminal registered already, through `fd` or another descriptor,
  // keeps the settings registered first (those found before any holder changed them).
  // Fails (returns false, nothing changed) when `fd` is not open, when every slot is taken
  // and when the terminal has as many holders as it can have.
  bool Register(int fd, const termios& found, const TerminalRates& found_rates = {});
  // The holder at `fd` leaves (one of them, when several registered through `fd`); the
  // terminal's slot is emptied with its last holder. Sets nothing: the terminal facility
  // gives the settings back itself first. Nothing when `fd` is not registered.
  void Forget(int fd);
  bool IsRegistered(int fd) const;

  // The settings found first on the terminal of the holder at `fd` when that holder is its
  // only one left: those its give-back must set. Nothing while other holders remain (the
  // terminal is theirs then) and when `fd` is not registered.
  std::optional<FoundSettings> LastHoldersSettings(int fd) const;

  // The bytes RestoreAll() writes to `fd` before it sets any settings, replacing those set
  // before; empty bytes (or a negative descriptor): none. Fails (returns false, nothing
  // changed) when they are longer than kMaxLeaveBytes, since a cut escape sequence would
  // leave the terminal in a worse state than none.
  bool SetLeave(int fd, std::string_view bytes);

  // Writes the leave bytes, then gives every registered terminal the settings found first
  // on it, once, through one of its holders' descriptors; the terminal registered last
  // first (terminals this registry cannot tell apart, /dev/tty and the device behind it,
  // then still end with the settings found first). Uses only write(2), tcsetattr(3) and
  // ioctl(2), which are safe in a signal handler; changes no slot.
  void RestoreAll() const;

 private:
  struct Holder {
    std::atomic<int> fd{-1};  // -1: none
  };
  struct Slot {
    std::atomic<bool> in_use{false};
    FileIdentity terminal{};
    FoundSettings found{};
    // Registrations are numbered in order, so RestoreAll can go newest first whichever
    // slots they took.
    uint64_t order = 0;
    std::array<Holder, kHoldersPerTerminal> holders{};
  };

  // The slot in use that holds `fd`; slots_.size() when there is none.
  std::size_t IndexOf(int fd) const;
  // The slot in use for `terminal`; slots_.size() when there is none.
  std::size_t IndexOf(const FileIdentity& terminal) const;
  // How many holders the slot at `at` has.
  std::size_t HolderCount(std::size_t at) const;

  std::array<Slot, kTerminalSettingsSlots> slots_{};
  uint64_t next_order_ = 1;
  int leave_fd_ = -1;
  std::array<char, kMaxLeaveBytes> leave_{};
  // The leave bytes' count; 0 while they are being replaced.
  std::atomic<std::size_t> leave_length_{0};
};

// The program's one registry, the one the ending signals restore from.
SavedTerminalSettings& ProgramTerminalSettings();
// The program registry's leave bytes (see SavedTerminalSettings::SetLeave).
bool SetTerminalLeave(int fd, std::string_view bytes);
// No leave bytes any more: the terminal has left full-screen mode.
void ClearTerminalLeave();
// The program registry's RestoreAll(). Async-signal-safe.
void RestoreTerminalSettings();

}  // namespace quorvel::host
