// The telnet codec as transcripts: bytes received (hex escapes) -> data delivered, replies
// sent and the protocol's anomalies counted by the close. Every case is also fed cut at
// each position and byte by byte, which must give the same transcript: a command or line
// end split across reads is still one.
#include "host/lines/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::host {
namespace {

using namespace std::string_literals;

// IAC and the verbs, for readable transcripts.
#define IAC "\xFF"
#define WILL "\xFB"
#define WONT "\xFC"
#define DO "\xFD"
#define DONT "\xFE"
#define SB "\xFA"
#define SE "\xF0"

struct Transcript {
  std::string data;
  std::string replies;
  host::lines::TelnetAnomalies anomalies;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

std::string Hex(const std::string& bytes);
void PrintTo(const Transcript& t, std::ostream* out) {
  *out << "data \"" << Hex(t.data) << "\" replies \"" << Hex(t.replies) << "\" anomalies "
       << t.anomalies.unexpected_after_iac_in_subnegotiation << " unexpected, "
       << t.anomalies.unterminated_subnegotiations << " unterminated";
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 0x0F]);
    }
  }
  return out;
}

// Feeds `pieces` in turn to a codec that has sent its greeting, then closes.
Transcript Feed(host::lines::TelnetRole role, const std::vector<std::string>& pieces) {
  host::lines::TelnetCodec codec(role);
  codec.Greeting();
  Transcript t;
  for (const std::string& piece : pieces) codec.Receive(piece, t.data, t.replies);
  t.anomalies = codec.AnomaliesAtClose();
  return t;
}

struct Case {
  const char* what;
  std::string received;
  std::string data;
  std::string replies;
  host::lines::TelnetAnomalies anomalies{};  // none unless given
};

void ExpectTranscripts(host::lines::TelnetRole role, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Transcript expected{c.data, c.replies, c.anomalies};
    const Transcript whole = Feed(role, {c.received});
    EXPECT_EQ(whole, expected) << c.what << ": received " << Hex(c.received);
    for (std::size_t cut = 1; cut < c.received.size(); ++cut) {
      const Transcript split =
          Feed(role, {c.received.substr(0, cut), c.received.substr(cut)});
      EXPECT_EQ(split, expected) << c.what << ": cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (const char b : c.received) bytes.emplace_back(1, b);
    EXPECT_EQ(Feed(role, bytes), expected) << c.what << ": byte by byte";
  }
}

TEST(TelnetCodec, GreetingOffersEchoSuppressGoAheadAndBinaryBothWays) {
  host::lines::TelnetCodec codec(host::lines::TelnetRole::Negotiating);
  EXPECT_EQ(Hex(codec.Greeting()), Hex(IAC WILL "\x01" IAC WILL "\x03" IAC WILL "\x00"s IAC DO "\x00"s));
  host::lines::TelnetCodec passive(host::lines::TelnetRole::Passive);
  EXPECT_EQ(passive.Greeting(), "");
}

TEST(TelnetCodec, CallersBytesAndLineEnds) {
  const std::vector<Case> cases = {
      // plain data, the PC character set included, passes unchanged
      {"plain", "1", "1", ""},
      {"8-bit", "\x80\xB3\xFE", "\x80\xB3\xFE", ""},
      {"doubled IAC is one 0xFF", IAC IAC "a", "\xFF" "a", ""},
      // every form of Enter arrives as one CR
      {"CR LF", "1\r\n2", "1\r2", ""},
      {"CR NUL", "1\r\0"s "2", "1\r2", ""},
      {"lone LF", "1\n2", "1\r2", ""},
      {"lone CR", "1\r2", "1\r2", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"CR LF LF", "\r\n\n", "\r\r", ""},
      {"NUL alone stays", "\0"s "x", "\0x"s, ""},
      {"CR then command then LF", "\r" IAC "\xF1" "\n", "\r", ""},
      {"CR at the very end", "ab\r", "ab\r", ""},
  };
  ExpectTranscripts(host::lines::TelnetRole::Negotiating, cases);
  ExpectTranscripts(host::lines::TelnetRole::Passive, cases);
}

TEST(TelnetCodec, NegotiatingEndAnswersRequests) {
  ExpectTranscripts(host::lines::TelnetRole::Negotiating, {
      // answers to our own offers are taken silently
      {"client agrees", IAC DO "\x01" IAC DO "\x03" IAC DO "\x00"s IAC WILL "\x00"s "k",
       "k", ""},
      {"client refuses our echo", IAC DONT "\x01" "k", "k", ""},
      // the client's own requests
      {"terminal type refused", IAC WILL "\x18", "", IAC DONT "\x18"},
      {"window size refused", IAC WILL "\x1F", "", IAC DONT "\x1F"},
      {"client offers SGA", IAC WILL "\x03", "", IAC DO "\x03"},
      {"client wants to echo", IAC WILL "\x01", "", IAC DONT "\x01"},
      {"asks us for timing mark", IAC DO "\x06", "", IAC WONT "\x06"},
      {"refusal of an unasked option is not answered", IAC WONT "\x18" IAC DONT "\x06", "", ""},
      {"confirmation of a state in force is not answered",
       IAC DO "\x01" IAC DO "\x01" IAC WILL "\x00"s IAC WILL "\x00"s, "", ""},
      {"switching an agreed option off is acknowledged once",
       IAC DO "\x03" IAC DONT "\x03" IAC DONT "\x03", "", IAC WONT "\x03"},
      {"binary from the client switched off", IAC WILL "\x00"s IAC WONT "\x00"s, "", IAC DONT "\x00"s},
      // commands and subnegotiations are dropped, the data around them kept
      {"nop and go-ahead", "a" IAC "\xF1" "b" IAC "\xF9" "c", "abc", ""},
      {"subnegotiation", "a" IAC SB "\x18\x00" "xterm" IAC SE "b"s, "ab", ""},
      {"IAC inside subnegotiation", IAC SB "\x1F" IAC IAC "\x10" IAC SE "z", "z", ""},
      {"subnegotiation cut short by a command", IAC SB "\x18" IAC WILL "\x18" "z", "z",
       IAC DONT "\x18", {.unexpected_after_iac_in_subnegotiation = 1}},
  });
}

TEST(TelnetCodec, ProtocolAnomaliesAreCountedWhileParsingGoesOn) {
  const std::vector<Case> cases = {
      // an IAC inside a subnegotiation followed by neither SE nor IAC: the byte is a
      // command of its own
      {"cut short by a command without option", IAC SB "\x18" IAC "\xF1" "a", "a", "",
       {.unexpected_after_iac_in_subnegotiation = 1}},
      {"cut short twice", IAC SB "\x18" IAC "\xF1" "a" IAC SB "\x1F" IAC "\xF9" "b", "ab", "",
       {.unexpected_after_iac_in_subnegotiation = 2}},
      {"cut short by a new subnegotiation", IAC SB "\x18" IAC SB "\x1F\x00"s IAC SE "c", "c", "",
       {.unexpected_after_iac_in_subnegotiation = 1}},
      // a subnegotiation still open at the close, what came after SB dropped
      {"open at the close", "k" IAC SB "\x1F\x00\x50" "k", "k", "", {.unterminated_subnegotiations = 1}},
      {"open after its IAC", "k" IAC SB "\x1F" IAC, "k", "", {.unterminated_subnegotiations = 1}},
      {"cut short, then one left open", IAC SB "\x18" IAC "\xF1" "d" IAC SB "\x1F", "d", "",
       {.unexpected_after_iac_in_subnegotiation = 1, .unterminated_subnegotiations = 1}},
      // no anomaly: SE where no subnegotiation is open is a command without option
      {"SE outside a subnegotiation", IAC SE "x", "x", ""},
  };
  ExpectTranscripts(host::lines::TelnetRole::Negotiating, cases);
  ExpectTranscripts(host::lines::TelnetRole::Passive, cases);
}

TEST(TelnetCodec, PassiveEndDropsCommandsAndAnswersNothing) {
  ExpectTranscripts(host::lines::TelnetRole::Passive, {
      {"requests", IAC WILL "\x18" IAC DO "\x06" IAC DONT "\x01" "k", "k", ""},
      {"subnegotiation", "a" IAC SB "\x1F\x00\x50\x00\x18"s IAC SE "b", "ab", ""},
      {"doubled IAC", IAC IAC, "\xFF", ""},
  });
}

TEST(TelnetCodec, EncodeDoublesOnlyIac) {
  std::string wire;
  for (const char c : "a\r\n\xFF\xFE\0"s) host::lines::TelnetCodec::Encode(static_cast<uint8_t>(c), wire);
  EXPECT_EQ(Hex(wire), Hex("a\r\n\xFF\xFF\xFE\0"s));
  wire.clear();
  host::lines::TelnetCodec::Encode("\xFF" "a\r\n\xFF\xFF\xFE\0\xFF"s, wire);
  EXPECT_EQ(Hex(wire), Hex("\xFF\xFF" "a\r\n\xFF\xFF\xFF\xFF\xFE\0\xFF\xFF"s));
}

// The gateway's end of a connection to another board.
TEST(TelnetCodec, ClientAsksForBinaryEchoAndGoAheadAndOffersItsTerminal) {
  host::lines::TelnetCodec codec(host::lines::TelnetRole::Client);
  EXPECT_EQ(Hex(codec.Greeting()), Hex(IAC WILL "\x00"s IAC DO "\x00"s IAC DO "\x03" IAC WILL "\x03" IAC DO "\x01"
                                       IAC WILL "\x18" IAC WILL "\x1F"));
}

TEST(TelnetCodec, ClientPassesTheBoardsBytesAndAnswersItsRequests) {
  ExpectTranscripts(host::lines::TelnetRole::Client, {
      // the board's answers to our offers are taken silently; binary both ways
      {"board agrees", IAC DO "\x00"s IAC WILL "\x00"s IAC WILL "\x03" IAC DO "\x03" IAC WILL "\x01" "k", "k", ""},
      // its data is passed as it is, line ends and the PC character set included
      {"line ends unchanged in binary", IAC WILL "\x00"s "a\r\nb\r\0c\n"s, "a\r\nb\r\0c\n"s, ""},
      {"outside binary a NUL after CR only marks a bare CR", "a\r\0b\r\nc\0"s, "a\rb\r\nc\0"s, ""},
      {"8-bit and doubled IAC", "\xB3\xC9" IAC IAC "\xDB", "\xB3\xC9\xFF\xDB", ""},
      // its requests
      {"asks for our terminal type", IAC DO "\x18", "", ""},
      {"asks us to echo: refused", IAC DO "\x01", "", IAC WONT "\x01"},
      {"offers an option we do not take", IAC WILL "\x05", "", IAC DONT "\x05"},
      {"asks for an option we do not do", IAC DO "\x27", "", IAC WONT "\x27"},
      {"turns its echo off: acknowledged", IAC WILL "\x01" IAC WONT "\x01", "", IAC DONT "\x01"},
      {"refuses our window size", IAC DONT "\x1F" IAC DO "\x1F", "",
       IAC WILL "\x1F" IAC SB "\x1F\x00\x50\x00\x19"s IAC SE},
      // the window size is told when the board agrees to hear it
      {"window size agreed", IAC DO "\x1F", "", IAC SB "\x1F\x00\x50\x00\x19"s IAC SE},
      // the terminal type, each time the board asks
      {"terminal type asked", IAC DO "\x18" IAC SB "\x18\x01" IAC SE IAC SB "\x18\x01" IAC SE, "",
       IAC SB "\x18\x00" "ansi" IAC SE IAC SB "\x18\x00" "ansi" IAC SE ""s},
      {"terminal type asked before it was agreed", IAC SB "\x18\x01" IAC SE, "", ""},
      {"other subnegotiations dropped", "a" IAC SB "\x27\x01\x00"s IAC SE "b", "ab", ""},
      {"a subnegotiation cut short still counts", IAC SB "\x18\x01" IAC "\xF1" "a", "a", "",
       {.unexpected_after_iac_in_subnegotiation = 1}},
  });
}

TEST(TelnetCodec, ClientTellsItsTerminalTypeAndEveryNewWindowSize) {
  host::lines::TelnetCodec codec(host::lines::TelnetRole::Client);
  codec.SetTerminalType("vt100");
  EXPECT_EQ(codec.WindowSizeChanged({132, 255}), "");  // not agreed yet: kept for later
  codec.Greeting();
  std::string data;
  std::string replies;
  codec.Receive(IAC DO "\x1F" IAC DO "\x18" IAC SB "\x18\x01" IAC SE, data, replies);
  // 255 is doubled inside a subnegotiation
  EXPECT_EQ(Hex(replies), Hex(IAC SB "\x1F\x00\x84\x00" IAC IAC IAC SE IAC SB "\x18\x00" "vt100" IAC SE ""s));
  EXPECT_EQ(Hex(codec.WindowSizeChanged({80, 24})), Hex(IAC SB "\x1F\x00\x50\x00\x18"s IAC SE));
  EXPECT_EQ(codec.WindowSizeChanged({80, 24}), "");  // told already
  replies.clear();
  codec.Receive(IAC DONT "\x1F", data, replies);
  EXPECT_EQ(Hex(replies), Hex(IAC WONT "\x1F"));
  EXPECT_EQ(codec.WindowSizeChanged({100, 30}), "");  // switched off
}

TEST(TelnetCodec, ClientEncodesTheCallersBytes) {
  struct EncodeCase {
    const char* what;
    bool binary;
    std::string data;
    std::string wire;
  };
  const std::vector<EncodeCase> cases = {
      {"binary: IAC doubled, the rest as it is", true, "a\r\xFF\0\n"s, "a\r\xFF\xFF\0\n"s},
      {"not binary: a bare CR gets its NUL", false, "a\rb\r", "a\r\0b\r\0"s},
      {"not binary: CR LF stays", false, "a\r\nb", "a\r\nb"},
      {"not binary: IAC doubled", false, "\xFF", "\xFF\xFF"},
  };
  for (const EncodeCase& c : cases) {
    host::lines::TelnetCodec codec(host::lines::TelnetRole::Client);
    codec.Greeting();
    std::string data;
    std::string replies;
    if (c.binary) codec.Receive(IAC DO "\x00"s, data, replies);
    std::string wire;
    codec.EncodeData(c.data, wire);
    EXPECT_EQ(Hex(wire), Hex(c.wire)) << c.what;
  }
}

TEST(TelnetCodec, AgreedOptionsAreInForce) {
  host::lines::TelnetCodec codec(host::lines::TelnetRole::Negotiating);
  codec.Greeting();
  std::string data;
  std::string replies;
  codec.Receive(IAC DO "\x01" IAC DONT "\x03" IAC WILL "\x00"s, data, replies);
  EXPECT_TRUE(codec.LocalOptionOn(host::lines::telnet::kEcho));
  EXPECT_FALSE(codec.LocalOptionOn(host::lines::telnet::kSuppressGoAhead));
  EXPECT_FALSE(codec.LocalOptionOn(host::lines::telnet::kBinary));  // still waiting for the answer
  EXPECT_TRUE(codec.RemoteOptionOn(host::lines::telnet::kBinary));
}

}  // namespace
}  // namespace quorvel::host
