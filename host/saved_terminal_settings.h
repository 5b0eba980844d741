// The one owner of the terminal settings the program changes. Every descriptor whose
// termios settings the program changes (the console's terminals, a tty: line) is registered
// here, before anything is changed, with the settings found on it; the terminal the curses
// console shows its screen on also gets the bytes that leave full-screen mode. Every way out
// gives them back from here: an owner that ends normally sets its settings itself and then
// forgets them, and what ends the process without that (SIGQUIT, a crash signal: see
// ending_signals.h) calls RestoreTerminalSettings(), which gives back whatever is still
// registered.
//
// Slots are filled and emptied only outside signal context, in an order that lets a signal
// handler running in the middle of a change see each slot either as it was or as it is
// after: a slot is marked in use after its contents are written and unmarked before they
// are touched, and so are the leave bytes.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::host {

// Room for more descriptors than the program ever changes: the console's input and output
// and the lines of the four ports.
inline constexpr std::size_t kTerminalSettingsSlots = 8;
// Room for the bytes that leave full-screen mode.
inline constexpr std::size_t kMaxLeaveBytes = 256;

// A registry. The program has one (the functions below); tests make their own.
class SavedTerminalSettings {
 public:
  constexpr SavedTerminalSettings() = default;
  SavedTerminalSettings(const SavedTerminalSettings&) = delete;
  SavedTerminalSettings& operator=(const SavedTerminalSettings&) = delete;

  // Registers `found` as the settings `fd` is to be given back with, for one owner more. A
  // descriptor registered already keeps the settings registered first (those found before
  // any owner changed them). Fails (returns false, nothing changed) for a negative
  // descriptor and when every slot is taken.
  bool Register(int fd, const termios& found);
  // One owner of `fd` fewer; its slot is emptied with the last one. Sets nothing: an owner
  // forgets the settings once it has given them back itself. Nothing when `fd` is not
  // registered.
  void Forget(int fd);
  bool IsRegistered(int fd) const;

  // The bytes RestoreAll() writes to `fd` before it sets any settings, replacing those set
  // before; empty bytes (or a negative descriptor): none. Fails (returns false, nothing
  // changed) when they are longer than kMaxLeaveBytes, since a cut escape sequence would
  // leave the terminal in a worse state than none.
  bool SetLeave(int fd, std::string_view bytes);

  // Writes the leave bytes, then gives every registered descriptor its settings, the
  // newest registration first, so that where two descriptors are one terminal the
  // settings found before anything changed are the last ones set. Uses only write(2) and
  // tcsetattr(3), which are safe in a signal handler; changes no slot.
  void RestoreAll() const;

 private:
  struct Slot {
    std::atomic<bool> in_use{false};
    int fd = -1;
    termios found{};
    // Registrations are numbered in order, so RestoreAll can go newest first whichever
    // slots they took.
    uint64_t order = 0;
    int owners = 0;  // read outside signal context only
  };

  // The slot in use for `fd`; slots_.size() when there is none.
  std::size_t IndexOf(int fd) const;

  std::array<Slot, kTerminalSettingsSlots> slots_{};
  uint64_t next_order_ = 1;
  int leave_fd_ = -1;
  std::array<char, kMaxLeaveBytes> leave_{};
  // The leave bytes' count; 0 while they are being replaced.
  std::atomic<std::size_t> leave_length_{0};
};

// The program's one registry, the one the ending signals restore from: see
// SavedTerminalSettings for what each does.
bool RegisterTerminalSettings(int fd, const termios& found);
void ForgetTerminalSettings(int fd);
bool SetTerminalLeave(int fd, std::string_view bytes);
// No leave bytes any more: the terminal has left full-screen mode.
void ClearTerminalLeave();
// Async-signal-safe.
void RestoreTerminalSettings();

}  // namespace quorvel::host
