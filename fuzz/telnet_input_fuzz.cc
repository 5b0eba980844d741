// What a telnet caller sends, in any read splits: the codec must deliver the same data and
// send the same replies however the stream was cut, and those must be what an independent
// whole-stream scan gives (commands taken out, IAC IAC one 0xFF, CR LF / CR NUL / a lone LF
// one CR). Every reply is one well-formed three-byte negotiation command, a request gets at
// most one, a passive end answers nothing, and the options left on are ones this end does
// or accepts, as its last word on each said. The same bytes sent the other way are encoded
// with every IAC doubled and nothing else changed, and a codec reading them back gets the
// bytes themselves (line ends made one CR).
//
// Then the bytes go through a real line: a socket line over a local socket pair (telnet in
// either role, or raw) or a line on standard input and output over two pipes (raw). The
// caller writes the stream in the same splits: the line delivers what the codec delivers
// (the bytes themselves when raw), less the caller's data in the first read when the driver
// takes the receiver after it; the caller receives the greeting and the replies, then the
// stream sent back by the door encoded as above; the session's anomalies are the codec's.
// At the end either the door drops DTR (the line hangs up: carrier gone, nothing more
// reaches the caller, which sees the end of the stream) or the caller hangs up (carrier
// gone, nothing more delivered).
//
// With bit 7 the line is under the rule of a caller on a UTF-8 terminal (",utf8"): the door
// receives what the line delivers read as UTF-8 into CP437 (characters without a CP437 form
// and malformed sequences dropped and counted, as an independent reading through the one
// table finds them, fuzz/cp437_utf8_reading.h), the line's decoder giving the same however
// the caller's bytes were cut; what the door sends reaches the caller as the UTF-8 of those
// CP437 bytes (controls as they are), encoded for the line as above, and reads back as them.
//
// Input layout: a flags byte (bit 0: passive end, bit 1: send the greeting first, bit 2:
// a raw socket line, bit 3: a raw line on standard input and output, bit 4: the driver
// takes the receiver after the caller's first write, bit 5: the caller hangs up at the end,
// else the door does, bit 6: the descriptors' buffers as small as they go, a slow caller,
// bit 7: the ",utf8" rule on the line), a count byte (its low three bits: how many read
// lengths follow; the rest: how many times 32 bytes the UART takes from the line at each
// idle point, 0 for all it holds), the read lengths (each byte + 1), then the bytes the
// caller sends. The lengths are used in turn, over and over.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/cp437_utf8_reading.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/line_under_test.h"
#include "fuzz/telnet_scan.h"
#include "host/lines/telnet_codec.h"
#include "host/lines/utf8_cp437.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::Doubled;
using quorvel::fuzz::OneCarriageReturn;
using namespace quorvel::host::lines;
using namespace quorvel::host::lines::telnet;

constexpr uint8_t kPassiveFlag = 1 << 0;
constexpr uint8_t kGreetingFlag = 1 << 1;
constexpr uint8_t kRawFlag = 1 << 2;
constexpr uint8_t kStdioFlag = 1 << 3;
constexpr uint8_t kDropFlag = 1 << 4;
constexpr uint8_t kCallerEndsFlag = 1 << 5;
constexpr uint8_t kSmallBuffersFlag = 1 << 6;
constexpr uint8_t kUtf8Flag = 1 << 7;
constexpr int kPaceShift = 3;
// The UART's pace is counted in these: a pace of a few bytes would make a long stream take
// thousands of rounds of the waiter, and one of 32 already leaves bytes held in the line.
constexpr std::size_t kPaceUnitBytes = 32;
constexpr uint8_t kSplitCountMask = 0x07;
constexpr std::size_t kCommandBytes = 3;  // IAC, verb, option

struct Decoded {
  std::string data;
  std::string replies;
};

// Feeds `stream` to a fresh codec in reads of the given lengths, cycled (one read of all of
// it when there are none).
Decoded Feed(TelnetRole role, bool greet, std::string_view stream,
             const std::vector<std::size_t>& lengths, std::string* greeting = nullptr) {
  TelnetCodec codec(role);
  Decoded out;
  if (greet) {
    const std::string offers = codec.Greeting();
    if (greeting != nullptr) *greeting = offers;
  }
  std::size_t at = 0;
  for (std::size_t turn = 0; at < stream.size(); ++turn) {
    const std::size_t length = lengths.empty() ? stream.size() : lengths[turn % lengths.size()];
    const std::string_view piece = stream.substr(at, length);
    const std::size_t data_before = out.data.size();
    const std::size_t replies_before = out.replies.size();
    codec.Receive(piece, out.data, out.replies);
    // One read never yields more than it brought in.
    Check(out.data.size() - data_before <= piece.size());
    Check(out.replies.size() - replies_before <= piece.size() + kCommandBytes);
    at += piece.size();
  }
  return out;
}

// The caller's data bytes by a scan of the whole stream, before line ends are looked at;
// counts the complete negotiation requests. An unfinished command at the end gives nothing.
std::string ScanData(std::string_view in, std::size_t& requests) {
  const quorvel::fuzz::TelnetScan scan = quorvel::fuzz::ScanTelnet(in);
  for (const quorvel::fuzz::TelnetPiece& piece : scan.pieces) {
    if (piece.kind == quorvel::fuzz::TelnetPiece::Kind::Negotiation) ++requests;
  }
  return quorvel::fuzz::DataOf(scan);
}

bool IsVerb(uint8_t byte) { return byte == kWill || byte == kWont || byte == kDo || byte == kDont; }

// The last thing this end said of each option (greeting and replies in order): WILL/WONT of
// its own side, DO/DONT of the caller's; 0 where it said nothing.
struct LastWord {
  std::array<uint8_t, 256> ours{};
  std::array<uint8_t, 256> theirs{};
};

// Checks that `said` is whole commands only and notes the last word on each option.
void CheckCommands(std::string_view said, LastWord& last) {
  Check(said.size() % kCommandBytes == 0);
  for (std::size_t i = 0; i < said.size(); i += kCommandBytes) {
    Check(static_cast<uint8_t>(said[i]) == kInterpretAsCommand);
    const auto verb = static_cast<uint8_t>(said[i + 1]);
    const auto option = static_cast<uint8_t>(said[i + 2]);
    Check(IsVerb(verb));
    if (verb == kWill || verb == kWont) {
      last.ours[option] = verb;
    } else {
      last.theirs[option] = verb;
    }
  }
}

// The length of the read in `turn`.
std::size_t LengthOf(const std::vector<std::size_t>& lengths, std::size_t turn, std::size_t all) {
  return lengths.empty() ? all : lengths[turn % lengths.size()];
}

// The ",utf8" rule's decoding of what the line delivers, cut as the caller's reads were,
// whole and byte by byte: the independent reading of it each time; and what the door sends
// reads back as itself, nothing dropped.
void CheckUtf8Decoding(std::string_view delivered, const std::vector<std::size_t>& lengths,
                       const quorvel::fuzz::Cp437Reading& expected) {
  for (const auto& cuts : {lengths, std::vector<std::size_t>{}, std::vector<std::size_t>{1}}) {
    Utf8ToCp437 decoder;
    std::string cp437;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < delivered.size(); ++turn) {
      const std::string_view piece = delivered.substr(at, LengthOf(cuts, turn, delivered.size()));
      decoder.Decode(piece, cp437);
      at += piece.size();
    }
    Check(cp437 == expected.cp437 && decoder.Dropped() == expected.dropped);
  }
  std::string sent;
  AppendCp437AsUtf8(delivered, sent);
  Check(sent == quorvel::fuzz::Cp437AsUtf8(delivered));
  Utf8ToCp437 back;
  std::string read_back;
  back.Decode(sent, read_back);
  Check(read_back == delivered && back.Dropped() == 0);
}

// The stream through a real line, both ways, and the end of the call.
void CheckLine(uint8_t flags, std::size_t pace, std::string_view stream, const std::vector<std::size_t>& lengths,
               TelnetRole role) {
  const bool stdio = (flags & kStdioFlag) != 0;
  const bool raw = stdio || (flags & kRawFlag) != 0;
  const bool drop = (flags & kDropFlag) != 0;
  const bool utf8 = (flags & kUtf8Flag) != 0;
  quorvel::fuzz::LineUnderTest run(stdio ? quorvel::fuzz::LineKind::Stdio : quorvel::fuzz::LineKind::Socket,
                                   raw ? std::nullopt : std::optional(role), (flags & kSmallBuffersFlag) != 0, utf8);
  run.TakeAtMost(pace);
  // The receiver taken after the caller's first write: what of the first piece the
  // descriptor took is dropped (the rest of it comes after).
  std::size_t dropped = 0;
  if (drop) {
    dropped = run.CallerSendsWhatFits(stream.substr(0, LengthOf(lengths, 0, stream.size())));
    run.Line().DropWaitingInput();
  }

  // What the line must deliver and answer: a raw line passes the bytes; a telnet line is
  // the codec, which opens with its greeting (nothing from a passive end).
  std::string greeting;
  std::string data;
  std::string replies;
  std::optional<TelnetCodec> codec;
  if (raw) {
    data = stream.substr(dropped);
  } else {
    codec.emplace(role);
    greeting = codec->Greeting();
    std::string dropped_data;
    codec->Receive(stream.substr(0, dropped), dropped_data, replies);
    codec->Receive(stream.substr(dropped), data, replies);
  }
  // What the door receives and sends: under the ",utf8" rule, the CP437 reading of what the
  // line delivers, and the bytes sent back as UTF-8 on their way to the line.
  const quorvel::fuzz::Cp437Reading reading =
      utf8 ? quorvel::fuzz::ReadUtf8AsCp437(data) : quorvel::fuzz::Cp437Reading{data};
  const std::string door_sends = utf8 ? quorvel::fuzz::Cp437AsUtf8(stream) : std::string(stream);
  if (utf8) CheckUtf8Decoding(data, lengths, reading);

  std::size_t at = dropped;
  for (std::size_t turn = 0; at < stream.size(); ++turn) {
    // The first piece goes on from what the drop took.
    const std::size_t length = LengthOf(lengths, turn, stream.size()) - (turn == 0 ? dropped : 0);
    const std::string_view piece = stream.substr(at, length);
    run.CallerSends(piece);
    run.RunUntilAllRead();
    at += piece.size();
  }
  run.RunUntil([&] { return run.CallerReceived().size() >= greeting.size() + replies.size(); });
  Check(run.Delivered() == reading.cp437);
  if (utf8) Check(run.Utf8Line()->DroppedCharacters() == reading.dropped);
  Check(run.CallerReceived() == greeting + replies);
  Check(run.Line().ReadModemInputs().carrier_detect);

  // The door sends the same bytes back, in the same pieces; the transmitter going quiet
  // lets the batch go.
  at = 0;
  for (std::size_t turn = 0; at < stream.size(); ++turn) {
    const std::string_view piece = stream.substr(at, LengthOf(lengths, turn, stream.size()));
    run.Transmit(piece);
    at += piece.size();
  }
  run.Line().Flush();
  const std::string received = greeting + replies + (raw ? door_sends : Doubled(door_sends));
  run.RunUntil([&] { return run.CallerReceived().size() >= received.size(); });
  Check(run.CallerReceived() == received);
  if (codec) {
    Check(run.Report() != nullptr && run.Report()->TelnetAnomaliesAtClose() == codec->AnomaliesAtClose());
  } else if (run.Report() != nullptr) {
    Check(!run.Report()->TelnetAnomaliesAtClose().has_value());
  }

  if ((flags & kCallerEndsFlag) != 0) {
    run.CallerHangsUp();
    run.RunUntil([&] { return !run.Line().ReadModemInputs().carrier_detect; });
    run.Transmit("lost");
    run.Line().Flush();
    Check(run.Delivered() == reading.cp437);
  } else {
    run.Line().SetModemOutputs(quorvel::machine::ModemOutputs{false, true});
    Check(!run.Line().ReadModemInputs().carrier_detect);
    run.Transmit("lost");
    run.Line().Flush();
    // A socket is shut down at once; a pipe's reader sees the end once the run ends.
    if (run.IsSocket()) Check(run.CallerSeesTheEnd());
  }
  run.EndTheRun();
  Check(run.CallerSeesTheEnd());
  Check(run.CallerReceived() == received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = bytes[0];
  const std::size_t split_count = bytes[1] & kSplitCountMask;
  if (size < 2 + split_count) return 0;
  std::vector<std::size_t> lengths;
  for (std::size_t k = 0; k < split_count; ++k) lengths.push_back(std::size_t{bytes[2 + k]} + 1);
  const std::string_view stream(reinterpret_cast<const char*>(bytes) + 2 + split_count,
                                size - 2 - split_count);
  const TelnetRole role = (flags & kPassiveFlag) ? TelnetRole::Passive : TelnetRole::Negotiating;
  const bool greet = (flags & kGreetingFlag) != 0;

  std::string greeting;
  const Decoded whole = Feed(role, greet, stream, {}, &greeting);
  const Decoded split = Feed(role, greet, stream, lengths);
  const Decoded single = Feed(role, greet, stream, {1});
  Check(split.data == whole.data && split.replies == whole.replies);
  Check(single.data == whole.data && single.replies == whole.replies);

  std::size_t requests = 0;
  const std::string expected = OneCarriageReturn(ScanData(stream, requests));
  Check(whole.data == expected);

  // Replies: whole commands, at most one per request, none from a passive end.
  Check(whole.replies.size() <= requests * kCommandBytes);
  if (role == TelnetRole::Passive) Check(whole.replies.empty() && greeting.empty());

  // What ends up on is what this end does or accepts, and what it last said it would.
  TelnetCodec codec(role);
  if (greet) codec.Greeting();
  std::string data;
  std::string replies;
  codec.Receive(stream, data, replies);
  LastWord last;
  CheckCommands(greeting, last);
  CheckCommands(replies, last);
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<uint8_t>(option);
    if (codec.LocalOptionOn(o)) {
      Check(o == kBinary || o == kEcho || o == kSuppressGoAhead);
      Check(last.ours[o] == kWill);
    }
    if (codec.RemoteOptionOn(o)) {
      Check(o == kBinary || o == kSuppressGoAhead);
      Check(last.theirs[o] == kDo);
    }
    if (last.ours[o] == kWont) Check(!codec.LocalOptionOn(o));
    if (last.theirs[o] == kDont) Check(!codec.RemoteOptionOn(o));
  }

  // The outgoing side: each byte encoded alone, and read back.
  std::string wire;
  for (const char c : stream) TelnetCodec::Encode(static_cast<uint8_t>(c), wire);
  Check(wire == Doubled(stream));
  const Decoded back = Feed(TelnetRole::Passive, false, wire, lengths);
  Check(back.data == OneCarriageReturn(stream) && back.replies.empty());

  CheckLine(flags, (std::size_t{bytes[1]} >> kPaceShift) * kPaceUnitBytes, stream, lengths, role);
  return 0;
}
