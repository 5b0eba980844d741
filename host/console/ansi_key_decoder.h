// Turns the bytes a terminal sends for its keys into PC keys: plain bytes are characters,
// the usual escape sequences of function, cursor and editing keys become keys without a
// character carrying the PC's key codes. A sequence the tables do not know becomes an
// unmapped key; a byte that can be part of no sequence (a control byte, ESC among them,
// DEL, a byte above 7Eh) cuts the sequence in progress off, which becomes an unmapped key,
// and is a key of its own. An ESC that no sequence follows within a short grace time is
// the Esc key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/console/pc_key_codes.h"
#include "machine/clock.h"
#include "machine/console.h"

namespace quorvel::host::console {

// Terminals send a key's whole sequence at once; a lone ESC waits this long for more.
inline constexpr machine::Nanos kEscapeGrace = std::chrono::milliseconds(50);

class AnsiKeyDecoder {
 public:
  // Decodes one byte that arrived at `now`, appending every key it completes to `keys`.
  void Feed(uint8_t byte, machine::Nanos now, std::vector<machine::Key>& keys);
  // Settles a sequence left unfinished for the grace time: a lone ESC becomes the Esc key,
  // a cut-off sequence an unmapped key. Nothing happens before the grace time is over.
  void Expire(machine::Nanos now, std::vector<machine::Key>& keys);
  // When Expire will settle the sequence in progress; nothing when none is.
  std::optional<machine::Nanos> Deadline() const;

 private:
  enum class State : uint8_t {
    Ground,         // between keys
    Escape,         // after ESC
    ControlSequence,  // after ESC [: parameter bytes up to a final byte
    SingleShift,    // after ESC O: one final byte
    LinuxFunction,  // after ESC [ [: one letter, the Linux console's F1 to F5
  };

  void Finish(machine::Key key, std::vector<machine::Key>& keys);
  // Ends the sequence in progress as an unmapped key; `byte` is then a key of its own.
  void CutOff(uint8_t byte, machine::Nanos now, std::vector<machine::Key>& keys);
  machine::Key ControlSequenceKey(uint8_t final_byte) const;

  State state_ = State::Ground;
  machine::Nanos started_{0};
  std::string parameters_;
};

}  // namespace quorvel::host::console
