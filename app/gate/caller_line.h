// The caller's line as the gateway finds it on its standard input and output, which the
// runner gives it: a terminal (a board that runs doors on a pseudo-terminal), a socket (a
// connection the board handed over; its telnet session is the board's), or anything else
// (a pipe), taken as plain bytes. A terminal is held through the host's terminal facility
// in its Bytes raw mode for the bridge, its settings registered before anything changes,
// so every way out gives them back. The descriptors are shared with the runner:
// they are never made non-blocking and never closed here; a read or write happens only
// when poll(2) said it will not block (a socket's with MSG_DONTWAIT).
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "host/lines/line_io.h"
#include "host/lines/telnet_codec.h"
#include "host/terminal.h"

namespace quorvel::app::gate {

enum class CallerKind : uint8_t { Terminal, Socket, Plain };

class CallerLine {
 public:
  // Takes `input` and `output` as the caller's line. Fails (nothing changed) when either is
  // not open. A terminal that refuses raw mode is used as it is.
  static std::variant<CallerLine, std::string> Open(int input, int output);
  CallerLine(CallerLine&& other) noexcept;
  CallerLine& operator=(CallerLine&&) = delete;
  ~CallerLine();

  CallerKind kind() const { return kind_; }
  int input() const { return input_; }
  int output() const { return output_; }

  // The terminal's window, 80x25 where it tells none (or for a line that is no terminal).
  host::lines::TelnetWindowSize WindowSize() const;

  // One read, once poll(2) found the input readable; End at the end of the line (EIO from a
  // terminal whose other side has gone included).
  host::lines::IoResult Read(char* buffer, std::size_t size) const;
  // Writes what the line takes now without blocking.
  host::lines::IoResult Write(const char* bytes, std::size_t size) const;

  // Gives back the terminal settings found at the start (idempotent; also done at
  // destruction) and leaves the registry.
  void GiveBack();

 private:
  CallerLine(int input, int output, CallerKind kind) : input_(input), output_(output), kind_(kind) {}

  int input_;
  int output_;
  CallerKind kind_;
  // The terminals made raw: the input and, when it is another terminal, the output.
  host::HeldTerminals terminals_;
};

}  // namespace quorvel::app::gate
