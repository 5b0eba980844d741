// A telnet stream read by a whole-stream scan written apart from the codec, for the fuzz
// targets to hold the codec (and what speaks through it) to: the stream cut into its data
// runs, negotiations, option-less commands and subnegotiations, in the order they come.
// Also the two byte rules around it: IAC doubled on the way out, and the caller's line ends
// as a modem terminal sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/telnet_codec.h"
#include "machine/ascii.h"

namespace quorvel::fuzz {

struct TelnetPiece {
  enum class Kind : uint8_t {
    Data,            // `bytes`: data bytes, IAC IAC as one 0xFF
    Negotiation,     // IAC `command` `option`, the command WILL, WONT, DO or DONT
    Command,         // IAC `command`, a command without an option (NOP, GA, ...)
    Subnegotiation,  // IAC SB `bytes` IAC SE: the option and its parameters, IAC IAC as one 0xFF
  };
  Kind kind = Kind::Data;
  std::string bytes;
  uint8_t command = 0;
  uint8_t option = 0;
  // A subnegotiation ended by IAC and a byte other than SE (that IAC begins a command of
  // its own, the next piece) instead of IAC SE.
  bool unclosed = false;
  friend bool operator==(const TelnetPiece&, const TelnetPiece&) = default;
};

struct TelnetScan {
  std::vector<TelnetPiece> pieces;
  // False when the stream stops inside a command or a subnegotiation (which gives no piece:
  // an unterminated subnegotiation swallows the rest of the stream).
  bool complete = true;
};

// Scans the whole of `in`. Data bytes next to each other are one piece.
inline TelnetScan ScanTelnet(std::string_view in) {
  using namespace host::lines::telnet;
  TelnetScan scan;
  const auto at = [&in](std::size_t k) { return static_cast<uint8_t>(in[k]); };
  const auto data = [&scan]() -> std::string& {
    if (scan.pieces.empty() || scan.pieces.back().kind != TelnetPiece::Kind::Data) scan.pieces.emplace_back();
    return scan.pieces.back().bytes;
  };
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (at(i) != kInterpretAsCommand) {
      data().push_back(in[i++]);
      continue;
    }
    if (i + 1 >= n) break;
    const uint8_t command = at(i + 1);
    if (command == kInterpretAsCommand) {
      data().push_back(static_cast<char>(kInterpretAsCommand));
      i += 2;
    } else if (command >= kWill) {
      if (i + 2 >= n) break;
      scan.pieces.push_back({TelnetPiece::Kind::Negotiation, {}, command, at(i + 2), false});
      i += 3;
    } else if (command == kSubnegotiationBegin) {
      // Parameters up to IAC SE; IAC IAC inside them is a parameter byte; IAC and any
      // other byte ends the subnegotiation and is a command of its own.
      TelnetPiece piece{TelnetPiece::Kind::Subnegotiation, {}};
      std::size_t j = i + 2;
      while (j < n && (at(j) != kInterpretAsCommand || (j + 1 < n && at(j + 1) == kInterpretAsCommand))) {
        piece.bytes.push_back(in[j]);
        j += at(j) == kInterpretAsCommand ? 2 : 1;
      }
      if (j + 1 >= n) break;
      piece.unclosed = at(j + 1) != kSubnegotiationEnd;
      i = piece.unclosed ? j : j + 2;
      scan.pieces.push_back(std::move(piece));
    } else {
      scan.pieces.push_back({TelnetPiece::Kind::Command, {}, command, 0, false});
      i += 2;
    }
  }
  scan.complete = i >= n;
  return scan;
}

// The data bytes of a scan, all runs together.
inline std::string DataOf(const TelnetScan& scan) {
  std::string data;
  for (const TelnetPiece& piece : scan.pieces) {
    if (piece.kind == TelnetPiece::Kind::Data) data += piece.bytes;
  }
  return data;
}

// Bytes as they go on the wire: IAC twice, every other byte itself.
inline std::string Doubled(std::string_view bytes) {
  std::string wire;
  for (const char c : bytes) {
    wire.push_back(c);
    if (static_cast<uint8_t>(c) == host::lines::telnet::kInterpretAsCommand) wire.push_back(c);
  }
  return wire;
}

// The caller's line ends as a modem terminal sends them: CR, with the LF or NUL that
// follows it dropped; a lone LF becomes CR.
inline std::string OneCarriageReturn(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == machine::ascii::kCr) {
      out.push_back(machine::ascii::kCr);
      if (i + 1 < raw.size() && (raw[i + 1] == machine::ascii::kLf || raw[i + 1] == machine::ascii::kNul)) ++i;
    } else if (raw[i] == machine::ascii::kLf) {
      out.push_back(machine::ascii::kCr);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

}  // namespace quorvel::fuzz
