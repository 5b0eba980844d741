// The modes of the terminals the console uses, as found at start, and the raw mode it runs
// them in: keys as typed without echo or line editing, Ctrl-C, Ctrl-S and the like as
// bytes instead of signals and flow control, Enter as CR. Output processing stays as found.
// The modes found are registered with the program's saved terminal settings for as long as
// this lives, so every way out of the process gives them back.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace quorvel::host::console {

// At most the console's input and output.
inline constexpr std::size_t kMaxConsoleTerminals = 2;

class TerminalModes {
 public:
  // Saves and registers the modes of each descriptor that is a terminal whose modes can be
  // read; the others, and one the registry has no room for, are left out, so that nothing
  // is changed that could not be given back. Changes no terminal.
  explicit TerminalModes(std::initializer_list<int> fds);
  // Forgets the registrations; the modes stay as they are (PutBackFound gives them back).
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Puts every saved terminal in raw mode. A terminal that refuses stays as it is.
  void MakeRaw() const;
  // Gives every saved terminal its modes as found. Nothing else changes.
  void PutBackFound() const;

  // The raw form of `modes`.
  static termios Raw(termios modes);

 private:
  // A terminal's descriptor and the modes found on it.
  struct FoundModes {
    int fd = -1;
    termios modes{};
  };

  std::array<FoundModes, kMaxConsoleTerminals> found_{};
  std::size_t count_ = 0;
};

}  // namespace quorvel::host::console
