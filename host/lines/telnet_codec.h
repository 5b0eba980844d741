// The telnet protocol as this program speaks it on a connection: commands and option
// negotiation taken out of the received bytes, 0xFF doubled on the way out. Driven byte by
// byte by an explicit state, so a command, a subnegotiation or a line end split across
// reads is still recognised. Three roles share it: the door's end of a caller's
// connection (negotiating or passive), where the caller's line ends become the single CR a
// terminal sends over a modem, and the gateway's end of a connection to another board (the
// client), which passes the board's bytes as they are and tells the board its terminal.
// No host code: the socket line and the gateway feed it what they read and send what it
// gives back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::host::lines {

namespace telnet {
// Command bytes (they follow IAC).
inline constexpr uint8_t kSubnegotiationEnd = 240;  // SE
inline constexpr uint8_t kNoOperation = 241;        // NOP
inline constexpr uint8_t kGoAhead = 249;            // GA
inline constexpr uint8_t kSubnegotiationBegin = 250;  // SB
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kInterpretAsCommand = 255;  // IAC
// Options.
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kTerminalType = 24;  // TTYPE
inline constexpr uint8_t kWindowSize = 31;    // NAWS
// The terminal type subnegotiation's two verbs.
inline constexpr uint8_t kTerminalTypeIs = 0;
inline constexpr uint8_t kTerminalTypeSend = 1;
}  // namespace telnet

// What went wrong in a session's protocol. The caller's bytes do not show it (the codec
// recovers and parses on), but a sysop whose callers' clients misbehave wants to know.
struct TelnetAnomalies {
  // IAC inside a subnegotiation followed by neither SE nor a second IAC: the codec takes
  // the subnegotiation as ended and the byte as a command of its own.
  uint64_t unexpected_after_iac_in_subnegotiation = 0;
  // Subnegotiations still open when the connection closed: their bytes were dropped, and
  // nothing after them on the connection reached the door.
  uint64_t unterminated_subnegotiations = 0;

  bool Any() const { return unexpected_after_iac_in_subnegotiation != 0 || unterminated_subnegotiations != 0; }
  friend bool operator==(const TelnetAnomalies&, const TelnetAnomalies&) = default;
};

// Whether this end of the connection takes part in option negotiation, and on which side.
enum class TelnetRole : uint8_t {
  // We accepted the caller: we offer to echo, to suppress go-ahead (character at a time)
  // and binary both ways, and answer every request (refusing what we do not do).
  Negotiating,
  // The board accepted the caller and owns the negotiation: every command that arrives
  // is dropped, nothing is ever answered.
  Passive,
  // We connected to another board for our caller: we ask for binary both ways, for the
  // board's echo and suppressed go-ahead, offer our terminal type and window size, and
  // answer every request (refusing what we do not do). The board's bytes pass unchanged.
  Client,
};

// The caller's window in character cells, as the window size option tells it.
struct TelnetWindowSize {
  uint16_t columns = 80;
  uint16_t rows = 25;
  friend bool operator==(const TelnetWindowSize&, const TelnetWindowSize&) = default;
};

class TelnetCodec {
 public:
  explicit TelnetCodec(TelnetRole role) : role_(role) {}

  // The client's terminal type, sent whenever the board asks for it ("ansi" until set).
  // Call before anything is received.
  void SetTerminalType(std::string type) { terminal_type_ = std::move(type); }

  // The offers that open the connection (nothing for a passive end). Call once, before
  // anything is received; the offered options then count as asked for.
  std::string Greeting();

  // Decodes bytes read from the connection: the peer's data bytes are appended to `data`,
  // the answers to its requests to `replies` (to be sent as they are, not encoded). Keeps
  // whatever command, subnegotiation or line end the bytes leave unfinished for the next
  // call.
  void Receive(std::string_view bytes, std::string& data, std::string& replies);

  // Appends `byte` as it goes on the wire: IAC is doubled, every other byte is itself.
  static void Encode(uint8_t byte, std::string& wire);
  // The same for a run of bytes.
  static void Encode(std::string_view bytes, std::string& wire);

  // Appends data bytes for the peer as they go on the wire: IAC doubled and, while we do
  // not send binary, a CR that is not followed by LF within `data` followed by NUL (the
  // network terminal's bare carriage return). For the client, whose caller's bytes come in
  // reads rather than one at a time.
  void EncodeData(std::string_view data, std::string& wire) const;

  // Records the caller's window size and gives the subnegotiation that tells the peer of it
  // when the window size option is in force on our side (nothing otherwise, and nothing
  // for a size already told). Changes nothing else.
  std::string WindowSizeChanged(TelnetWindowSize size);

  // The session's anomalies as they stand if the connection closes now: those counted so
  // far, and a subnegotiation still open as one unterminated. Changes nothing; asked when
  // nothing more will be decoded (the connection's end, the run's end).
  TelnetAnomalies AnomaliesAtClose() const;

  // Whether an option is in force on our side (we WILL) or on the peer's (it WILL).
  bool LocalOptionOn(uint8_t option) const { return local_[option] == OptionState::Yes; }
  bool RemoteOptionOn(uint8_t option) const { return remote_[option] == OptionState::Yes; }

 private:
  // Where the parser stands in the byte stream.
  enum class State : uint8_t {
    Data,               // plain data
    Command,            // after IAC
    Negotiation,        // after IAC WILL/WONT/DO/DONT: the option byte comes next
    Subnegotiation,     // inside IAC SB ... : collected (the client) or dropped up to IAC SE
    SubnegotiationIac,  // IAC inside a subnegotiation
  };
  // The peer's line end as it stands: after a CR, a following LF or NUL belongs to it.
  enum class LineEnd : uint8_t { Plain, AfterCr };
  // One side of one option, the "Q method" reduced to what this end does: it asks only to
  // switch options on, never off.
  enum class OptionState : uint8_t { No, WantYes, Yes };

  // The longest subnegotiation kept for its meaning; the rest of a longer one is dropped
  // (none this end acts on comes near it).
  static constexpr std::size_t kSubnegotiationLimit = 64;

  void Step(uint8_t byte, std::string& data, std::string& replies);
  // How many bytes from the start of `bytes` are plain data that this role delivers as
  // they are, with nothing pending before them.
  std::size_t PlainRun(std::string_view bytes) const;
  void Deliver(uint8_t byte, std::string& data);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  // An option of ours has just come into force.
  void LocalOptionStarted(uint8_t option, std::string& replies);
  void SubnegotiationEnded(std::string& replies);
  void AppendWindowSize(std::string& replies) const;

  const TelnetRole role_;
  State state_ = State::Data;
  LineEnd line_end_ = LineEnd::Plain;
  uint8_t verb_ = 0;  // WILL/WONT/DO/DONT awaiting its option byte
  uint64_t unexpected_after_iac_in_subnegotiation_ = 0;
  std::string subnegotiation_;  // the client's: the option and parameters so far
  std::string terminal_type_ = "ansi";
  TelnetWindowSize window_size_{};
  std::array<OptionState, 256> local_{};   // our side: we WILL
  std::array<OptionState, 256> remote_{};  // the peer's side: it WILL
};

}  // namespace quorvel::host::lines
