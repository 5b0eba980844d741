// What another board sends the gateway, in any reads: the bridge (app/gate) between the
// board's connection and the caller's line, run as quorvel-gate runs it, on real
// descriptors (fuzz/bridge_under_test.h). The board speaks telnet, or is raw; the caller is
// on a socket (the board's telnet session) or on pipes (plain bytes); the caller's terminal
// speaks UTF-8 or the PC character set; the caller may have typed a few bytes first.
//
// Toward the caller: a plain caller gets exactly the board's data, every telnet command
// taken out (IAC IAC one 0xFF data byte, the NUL after a CR dropped while the board does
// not send binary), by a scan of the whole stream written apart from the codec
// (fuzz/telnet_scan.h); a raw board's bytes as they are; a caller on a socket the same with
// 0xFF doubled, so that its telnet session reads back the data and never an IAC of the
// board's; a UTF-8 caller the UTF-8 form of those bytes by the one CP437 table.
//
// Toward the board: the gateway's greeting, the offers and requests of its client role,
// then only answers. The answers are those the role's rules give, request by request
// (ClientRules below): a request that would change an option gets one answer, yes for the
// options the role does or lets the board do and no for every other; a request that
// answers the greeting, or asks for what is already so, gets none, so a request repeated
// for a state already agreed gets no answer and no negotiation can loop; each answer a
// whole three-byte command; the window size told once the board lets the gateway tell it,
// the terminal type whenever the board asks for it while it may, both well-formed
// subnegotiations. Nothing else is sent but what the caller typed: its board's session
// taken out (socket), made CP437 (UTF-8, characters without a form dropped and counted)
// and, to a telnet board, IAC doubled and NUL after a CR without LF (the gateway sends
// binary only once the board agreed, and the board says nothing before it has the text).
//
// The board hangs up once it has had as many bytes as it is owed (the bridge drops what
// has not gone yet to a board that ended the call, which is owed nothing more), so a
// missing answer shows as a bridge that stopped. The bridge ends with the other board
// ending the call, having closed the connection it was given and left the caller's line
// open; afterwards no descriptor is left open that was not open before.
//
// Input layout: a flags byte (bit 0: the caller on a socket, else on pipes; bit 1: a raw
// board; bit 2: a UTF-8 caller; bit 3: a slow caller, its line's buffers the least and
// nothing read until the board has sent its whole stream, so that the end of the call
// finds bytes still on their way to it), a count byte (its low three bits: how many read
// lengths follow; the rest: how many bytes the caller types first, after the lengths), the
// read lengths (each byte + 1, used in turn over and over; none: the stream in one read),
// the typed bytes, then the board's stream.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/gate/bridge.h"
#include "app/gate/gate_status.h"
#include "fuzz/bridge_under_test.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/host_tree.h"
#include "fuzz/telnet_scan.h"
#include "host/console/cp437.h"
#include "host/lines/telnet_codec.h"
#include "host/lines/utf8_cp437.h"
#include "machine/ascii.h"

namespace {

using namespace quorvel;
using namespace quorvel::host::lines::telnet;
using fuzz::Check;
using fuzz::TelnetPiece;

constexpr uint8_t kCallerOnSocketFlag = 1 << 0;
constexpr uint8_t kRawBoardFlag = 1 << 1;
constexpr uint8_t kUtf8Flag = 1 << 2;
constexpr uint8_t kSlowCallerFlag = 1 << 3;
constexpr uint8_t kSplitCountMask = 0x07;
constexpr int kTypedCountShift = 3;

// The options the gateway does itself, and those it lets the board do.
constexpr std::array<uint8_t, 4> kGateDoes = {kBinary, kSuppressGoAhead, kTerminalType, kWindowSize};
constexpr std::array<uint8_t, 3> kBoardMay = {kBinary, kEcho, kSuppressGoAhead};
// The window the gateway tells for a caller's line that is no terminal, in the window size
// subnegotiation's 16-bit fields: 80 columns, 25 rows.
constexpr char kWindowSizeParameters[] = {static_cast<char>(kWindowSize), 0, 80, 0, 25};

TelnetPiece NegotiationPiece(uint8_t verb, uint8_t option) {
  return {TelnetPiece::Kind::Negotiation, {}, verb, option, false};
}
TelnetPiece SubnegotiationPiece(std::string parameters) {
  return {TelnetPiece::Kind::Subnegotiation, std::move(parameters), 0, 0, false};
}

// One side of one option as the two ends have settled it: off, asked for by the gateway's
// greeting and not answered yet, or on.
enum class Agreement : uint8_t { Off, Asked, On };

// The gateway's rules with the other board, as the codec's header gives them for its
// client role, kept request by request: the answers they give, in order.
class ClientRules {
 public:
  explicit ClientRules(std::string_view terminal_type) : terminal_type_(terminal_type) {
    for (const uint8_t option : kGateDoes) ours_[option] = Agreement::Asked;
    for (const uint8_t option : kBoardMay) theirs_[option] = Agreement::Asked;
  }

  // The greeting: WILL for each option of ours asked for, DO for each of the board's.
  std::vector<TelnetPiece> Greeting() const {
    std::vector<TelnetPiece> offers;
    for (const uint8_t option : kGateDoes) offers.push_back(NegotiationPiece(kWill, option));
    for (const uint8_t option : kBoardMay) offers.push_back(NegotiationPiece(kDo, option));
    return offers;
  }

  // The board's WILL, WONT, DO or DONT on `option`.
  void Request(uint8_t verb, uint8_t option) {
    const bool about_ours = verb == kDo || verb == kDont;
    const bool switch_on = verb == kDo || verb == kWill;
    const std::span<const uint8_t> agreeable = about_ours ? std::span<const uint8_t>(kGateDoes) : kBoardMay;
    const bool allowed = std::find(agreeable.begin(), agreeable.end(), option) != agreeable.end();
    Agreement& agreement = (about_ours ? ours_ : theirs_)[option];
    const uint8_t yes = about_ours ? kWill : kDo;
    const uint8_t no = about_ours ? kWont : kDont;
    const Agreement before = agreement;
    if (switch_on) {
      if (before == Agreement::Off) answers_.push_back(NegotiationPiece(allowed ? yes : no, option));
      if (before == Agreement::Asked || allowed) agreement = Agreement::On;
    } else {
      if (before == Agreement::On) answers_.push_back(NegotiationPiece(no, option));
      agreement = Agreement::Off;
    }
    // The window size is told as soon as the board lets the gateway tell it.
    if (about_ours && option == kWindowSize && before != Agreement::On && agreement == Agreement::On) {
      answers_.push_back(SubnegotiationPiece(std::string(kWindowSizeParameters, sizeof kWindowSizeParameters)));
    }
  }

  // A subnegotiation of the board's, closed by IAC SE: its request for the terminal type
  // (TTYPE SEND and nothing more) is answered while that option of ours is on.
  void SubnegotiationEnded(std::string_view parameters) {
    const std::string send{static_cast<char>(kTerminalType), static_cast<char>(kTerminalTypeSend)};
    if (parameters != send || ours_[kTerminalType] != Agreement::On) return;
    const std::string is{static_cast<char>(kTerminalType), static_cast<char>(kTerminalTypeIs)};
    answers_.push_back(SubnegotiationPiece(is + std::string(terminal_type_)));
  }

  bool BoardSendsBinary() const { return theirs_[kBinary] == Agreement::On; }
  const std::vector<TelnetPiece>& Answers() const { return answers_; }

 private:
  std::string_view terminal_type_;
  std::array<Agreement, 256> ours_{};    // the gateway's side: it WILL
  std::array<Agreement, 256> theirs_{};  // the board's side: it WILL
  std::vector<TelnetPiece> answers_;
};

// What a telnet board's stream should give: the data for the caller and the gateway's
// answers.
struct FromTheBoard {
  std::string data;
  std::vector<TelnetPiece> answers;
  std::vector<TelnetPiece> greeting;
};

FromTheBoard ExpectFromTelnetBoard(std::string_view stream, std::string_view terminal_type) {
  ClientRules rules(terminal_type);
  FromTheBoard out;
  out.greeting = rules.Greeting();
  bool after_bare_cr = false;  // a CR came while the board did not send binary
  for (const TelnetPiece& piece : fuzz::ScanTelnet(stream).pieces) {
    switch (piece.kind) {
      case TelnetPiece::Kind::Data:
        for (const char c : piece.bytes) {
          const bool companion = after_bare_cr && c == machine::ascii::kNul;
          after_bare_cr = c == machine::ascii::kCr && !rules.BoardSendsBinary();
          if (!companion) out.data.push_back(c);
        }
        break;
      case TelnetPiece::Kind::Negotiation:
        rules.Request(piece.command, piece.option);
        break;
      case TelnetPiece::Kind::Subnegotiation:
        if (!piece.unclosed) rules.SubnegotiationEnded(piece.bytes);
        break;
      case TelnetPiece::Kind::Command:
        break;
    }
  }
  out.answers = rules.Answers();
  return out;
}

// CP437 bytes as a UTF-8 terminal gets them: each byte's glyph by the one table, but for
// the control bytes 00h-1Fh and 7Fh, which stay themselves.
std::string Utf8Form(std::string_view cp437) {
  std::string utf8;
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < static_cast<uint8_t>(' ') || c == machine::ascii::kDel) {
      utf8.push_back(c);
    } else {
      host::console::AppendCp437Glyph(byte, utf8);
    }
  }
  return utf8;
}

// What the caller typed first, as the board should get it: `data` as the board's telnet
// reads it (the scan's data), characters without a CP437 form counted in `dropped`.
struct Typed {
  std::string data;
  uint64_t dropped = 0;
};

Typed ExpectTyped(std::string_view typed, bool caller_on_socket, bool utf8, bool telnet) {
  std::string text = caller_on_socket ? fuzz::OneCarriageReturn(fuzz::DataOf(fuzz::ScanTelnet(typed)))
                                      : std::string(typed);
  Typed out;
  if (utf8) {
    host::lines::Utf8ToCp437 decoder;
    std::string cp437;
    decoder.Decode(text, cp437);
    text = cp437;
    out.dropped = decoder.Dropped();
  }
  if (!telnet) {
    out.data = text;
    return out;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.data.push_back(text[i]);
    const bool bare_cr = text[i] == machine::ascii::kCr && (i + 1 == text.size() || text[i + 1] != machine::ascii::kLf);
    if (bare_cr) out.data.push_back(machine::ascii::kNul);
  }
  return out;
}

// How many bytes `pieces` take on the wire.
std::size_t WireLength(const std::vector<TelnetPiece>& pieces) {
  constexpr std::size_t kNegotiationBytes = 3;     // IAC, verb, option
  constexpr std::size_t kCommandBytes = 2;         // IAC, command
  constexpr std::size_t kSubnegotiationFrame = 4;  // IAC SB ... IAC SE
  std::size_t length = 0;
  for (const TelnetPiece& piece : pieces) {
    switch (piece.kind) {
      case TelnetPiece::Kind::Data: length += fuzz::Doubled(piece.bytes).size(); break;
      case TelnetPiece::Kind::Negotiation: length += kNegotiationBytes; break;
      case TelnetPiece::Kind::Command: length += kCommandBytes; break;
      case TelnetPiece::Kind::Subnegotiation: length += kSubnegotiationFrame + fuzz::Doubled(piece.bytes).size(); break;
    }
  }
  return length;
}

// The board's data in what the gateway sent it.
std::string BoardData(const std::string& received, bool telnet) {
  return telnet ? fuzz::DataOf(fuzz::ScanTelnet(received)) : received;
}

// What reached the telnet board: the greeting first (its offers in any order), then the
// typed data and the answers.
void CheckSentToTelnetBoard(std::string_view received, const FromTheBoard& expected, const Typed& typed) {
  const fuzz::TelnetScan scan = fuzz::ScanTelnet(received);
  Check(scan.complete);
  const std::size_t offers = expected.greeting.size();
  Check(scan.pieces.size() >= offers &&
        std::is_permutation(scan.pieces.begin(), scan.pieces.begin() + static_cast<std::ptrdiff_t>(offers),
                            expected.greeting.begin(), expected.greeting.end()));
  std::string data;
  std::vector<TelnetPiece> answers;
  for (auto piece = scan.pieces.begin() + static_cast<std::ptrdiff_t>(offers); piece != scan.pieces.end(); ++piece) {
    if (piece->kind == TelnetPiece::Kind::Data) {
      data += piece->bytes;
    } else {
      answers.push_back(*piece);
    }
  }
  Check(data == typed.data);
  Check(answers == expected.answers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = bytes[0];
  const std::size_t split_count = bytes[1] & kSplitCountMask;
  const std::size_t typed_count = bytes[1] >> kTypedCountShift;
  if (size < 2 + split_count + typed_count) return 0;
  std::vector<std::size_t> lengths;
  for (std::size_t k = 0; k < split_count; ++k) lengths.push_back(std::size_t{bytes[2 + k]} + 1);
  const auto* text = reinterpret_cast<const char*>(bytes);
  const std::string_view typed(text + 2 + split_count, typed_count);
  const std::string_view stream(text + 2 + split_count + typed_count, size - 2 - split_count - typed_count);
  const bool caller_on_socket = (flags & kCallerOnSocketFlag) != 0;
  const bool telnet = (flags & kRawBoardFlag) == 0;
  app::gate::BridgeSettings settings;
  settings.telnet = telnet;
  settings.utf8 = (flags & kUtf8Flag) != 0;

  const Typed typed_out = ExpectTyped(typed, caller_on_socket, settings.utf8, telnet);
  FromTheBoard from_board;
  if (telnet) {
    from_board = ExpectFromTelnetBoard(stream, settings.terminal_type);
  } else {
    from_board.data = stream;
  }
  const std::string shown = settings.utf8 ? Utf8Form(from_board.data) : from_board.data;

  const std::set<int> open_before = fuzz::OpenDescriptors();
  {
    const bool slow_caller = (flags & kSlowCallerFlag) != 0;
    fuzz::BridgeUnderTest run(caller_on_socket ? fuzz::CallerEnd::Socket : fuzz::CallerEnd::Pipes, slow_caller);
    run.CallerTypesFirst(typed);
    run.Start(settings);
    // The board sends nothing before it has what the caller typed.
    run.RunUntil([&] { return BoardData(run.BoardReceived(), telnet).size() >= typed_out.data.size(); });
    if (slow_caller) run.CallerReads(false);
    std::size_t at = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
      const std::size_t length = lengths.empty() ? stream.size() : lengths[turn % lengths.size()];
      run.BoardSends(stream.substr(at, length));
      at += length;
    }
    // The board hangs up once it has had as many bytes as it is owed: the bridge drops what
    // it has not sent yet to a board that ended the call, as nothing is owed to it then.
    const std::size_t owed =
        telnet ? WireLength(from_board.greeting) + fuzz::Doubled(typed_out.data).size() + WireLength(from_board.answers)
               : typed_out.data.size();
    run.RunUntil([&] { return run.BoardSentAll() && run.BoardReceived().size() >= owed; });
    run.BoardHangsUp();
    const app::gate::BridgeEnd end = run.Finish();

    Check(end.status == app::gate::GateStatus::RemoteEnded);
    // A typed text that gives the board nothing may still be in the line when the board's
    // end comes (the board did not wait for it): then none of it was counted. Otherwise
    // the bridge read it whole, in one read.
    const bool typed_read = run.UnreadByTheBridge() == 0;
    Check(typed_read || typed_out.data.empty());
    Check(end.dropped_characters == (typed_read ? typed_out.dropped : 0));
    Check(run.BridgeClosedTheBoard() && run.CallersLineOpen());
    Check(run.CallerReceived() == (caller_on_socket ? fuzz::Doubled(shown) : shown));
    if (telnet) {
      CheckSentToTelnetBoard(run.BoardReceived(), from_board, typed_out);
    } else {
      Check(run.BoardReceived() == typed_out.data);
    }
  }
  Check(fuzz::OpenDescriptors() == open_before);
  return 0;
}
