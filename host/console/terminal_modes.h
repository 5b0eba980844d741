// The modes of the terminals the console uses, as found at start, and the raw mode it runs
// them in: keys as typed without echo or line editing, Ctrl-C, Ctrl-S and the like as
// bytes instead of signals and flow control, Enter as CR. Output processing stays as found.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace quorvel::host::console {

// At most the console's input and output.
inline constexpr std::size_t kMaxConsoleTerminals = 2;

// A terminal's descriptor and the modes found on it; plain data, so that a signal handler
// can give them back with tcsetattr(3) alone.
struct FoundModes {
  int fd = -1;
  termios modes{};
};

class TerminalModes {
 public:
  // Saves the modes of each descriptor that is a terminal whose modes can be read; the
  // others are left out. Changes nothing.
  explicit TerminalModes(std::initializer_list<int> fds);

  // Puts every saved terminal in raw mode. A terminal that refuses stays as it is.
  void MakeRaw() const;
  // Gives every saved terminal its modes as found. Nothing else changes.
  void PutBackFound() const;

  std::size_t Count() const { return count_; }
  const FoundModes& At(std::size_t index) const { return found_[index]; }

  // The raw form of `modes`.
  static termios Raw(termios modes);

 private:
  std::array<FoundModes, kMaxConsoleTerminals> found_{};
  std::size_t count_ = 0;
};

}  // namespace quorvel::host::console
