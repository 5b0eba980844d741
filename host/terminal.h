// The one terminal facility: every change the programs make to a terminal's settings goes
// through a HeldTerminal (or HeldTerminals, for a console's or a line's input and output
// together), and nothing else calls tcsetattr(3) or sets a rate (terminal_rate.h) but the
// registry's give-back (SetFoundSettings), which the facility uses too.
//
// A holder takes a terminal by a descriptor: the settings found on it are registered with
// the program's saved terminal settings (saved_terminal_settings.h) before anything
// changes, so every way out gives them back. Then it sets the terminal raw in a named
// flavour (raw_flavour.h) or to other settings (a tty: line's rate and framing), puts back
// what it found for a while (the curses console, while ncurses starts), and at its end
// gives the terminal back, or forgets it without setting anything (a set-up that failed).
//
// A rate is any number of bits per second, not only a speed <termios.h> names: one between
// them (14400, 28800) is set exactly where the device takes it (termios2, terminal_rate.h),
// else the nearest standard speed is. Settings found at such a rate are given back at it,
// which tcsetattr(3) alone cannot do: the C library's settings carry the speed "other" and
// no rate, and tcsetattr with them keeps whatever rate the terminal runs at. So the rates
// are read with the settings found and set after them (SetFoundSettings), on a signal too.
// Settings found at a standard speed need nothing more: tcsetattr sets that speed's rate
// however the terminal was set since.
//
// One terminal may be reached by several holders (the console's terminal named again as a
// tty: line, two ports on one device): the registry knows it by its identity, whichever
// descriptor reaches it, and keeps the settings found before the first holder changed
// anything. A holder that gives back while others still hold the terminal leaves it as they
// have it; the last one gives it the settings found first. So a terminal reached twice is
// given back once, correctly, on a normal exit as on a signal.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>

#include "host/raw_flavour.h"
#include "host/saved_terminal_settings.h"
#include "host/terminal_rate.h"

namespace quorvel::host {

// Why a descriptor could not be taken.
struct TerminalRefusal {
  enum class Reason : uint8_t {
    NotATerminal,  // its settings cannot be read (`error` says why)
    NoRoom,        // the registry has no room for it
  };
  Reason reason = Reason::NotATerminal;
  int error = 0;  // errno, for NotATerminal
};

class HeldTerminal {
 public:
  // Takes the terminal at `fd`: reads its settings and registers them with `registry`.
  // Fails (nothing registered, nothing changed) when `fd` is no terminal or its settings
  // cannot be read, and when the registry has no room.
  static std::variant<HeldTerminal, TerminalRefusal> Take(
      int fd, SavedTerminalSettings& registry = ProgramTerminalSettings());

  HeldTerminal(HeldTerminal&& other) noexcept;
  HeldTerminal& operator=(HeldTerminal&& other) noexcept;
  HeldTerminal(const HeldTerminal&) = delete;
  HeldTerminal& operator=(const HeldTerminal&) = delete;
  // Gives the terminal back (GiveBack()).
  ~HeldTerminal();

  // The descriptor; -1 once given back or forgotten.
  int fd() const { return fd_; }
  // The settings found on the terminal when this holder took it.
  const termios& Found() const { return found_.modes; }

  // Sets the terminal to the raw form of Found() in `flavour`. Fails (returns false, the
  // terminal as it was) when the terminal refuses, or once given back.
  bool MakeRaw(RawFlavour flavour);
  // Sets the terminal to `modes`. Fails (returns false, the terminal as it was) as MakeRaw.
  // Modes that name a rate outside the standard speeds (read from a terminal running at
  // one) keep the rate the terminal runs at.
  bool Set(const termios& modes);
  // Sets the terminal to `modes` but for their speed: the terminal keeps the rate it runs
  // at. Fails as MakeRaw.
  bool SetKeepingRate(const termios& modes);
  // Sets the terminal to `modes` (whatever speed they name) running at `bits_per_second`,
  // output and input: a standard speed's rate as that speed; another exactly, where the
  // device takes it or rounds it to a rate nearer than the nearest standard speed (the rate
  // changes once, from the one it had); else at the nearest standard speed. Gives the rate
  // the terminal then runs at, as its driver reads it back. Fails (nothing, the terminal as
  // it was) as MakeRaw.
  std::optional<uint32_t> SetAtRate(const termios& modes, uint32_t bits_per_second);
  // The output rate the terminal runs at now, as its driver reads it back; 0 when it cannot
  // be read or once given back.
  uint32_t Rate() const;
  // Sets the terminal back to Found(), at the rate it ran at, and goes on holding it. Fails
  // as MakeRaw.
  bool PutBack();

  // Lets the terminal go: the last holder of the terminal sets the settings found before
  // any holder changed them; one that gives back while others still hold the terminal
  // leaves it as it is, theirs. Then leaves the registry. Idempotent.
  void GiveBack();
  // Lets the terminal go without setting anything (a set-up that failed before anything
  // changed). Idempotent.
  void Forget();

 private:
  HeldTerminal(int fd, const FoundSettings& found, SavedTerminalSettings& registry)
      : fd_(fd), found_(found), registry_(&registry) {}

  int fd_ = -1;
  FoundSettings found_{};
  SavedTerminalSettings* registry_ = nullptr;
};

// The most descriptors HeldTerminals takes together: an input and an output.
inline constexpr std::size_t kMaxHeldTogether = 2;

// The terminals among a console's or a line's descriptors (its input and its output), held
// together: each descriptor that is a terminal is taken, unless it is the same terminal as
// one taken before it (host::SameTerminal), which is then set up and given back once; one
// that is no terminal, or that the registry has no room for, is left out, so that nothing
// is changed that could not be given back.
class HeldTerminals {
 public:
  HeldTerminals() = default;
  // Takes the terminals among `fds` (at most kMaxHeldTogether; later ones are left out).
  // Changes no terminal.
  explicit HeldTerminals(std::initializer_list<int> fds,
                         SavedTerminalSettings& registry = ProgramTerminalSettings());

  bool Empty() const { return count_ == 0; }

  // Each one's MakeRaw; one that refuses stays as it is.
  void MakeRaw(RawFlavour flavour);
  // Each one's PutBack.
  void PutBack();
  // Each one's GiveBack, the last taken first. Idempotent; also done at destruction.
  void GiveBack();

 private:
  std::array<std::optional<HeldTerminal>, kMaxHeldTogether> held_{};
  std::size_t count_ = 0;
};

}  // namespace quorvel::host
