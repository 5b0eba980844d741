// A caller's connection as a line, over a local socket pair: telnet and raw byte rules,
// the batch written at the idle point that finds the text complete, carrier from the
// connection, hang-up by DTR, and waits that neither sleep on held bytes nor spin.
#include "host/lines/socket_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "host/host_clock.h"
#include "tests/host/host_fds.h"
#include "tests/host/line_test_helpers.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::ReadAvailable;
using host_test::Receive;
using host_test::Transmit;
using host_test::WaitUntil;
using host_test::WriteString;
using namespace std::string_literals;

struct SocketLineTest : ::testing::Test {
  HostClock clock;
  PollWaiter waiter{clock};
  std::unique_ptr<Fd> caller;  // the caller's end
  std::unique_ptr<host::lines::SocketLine> line;
  int line_fd = -1;

  void Connect(std::optional<host::lines::TelnetRole> telnet) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    caller = std::make_unique<Fd>(ends[0]);
    line_fd = ends[1];
    line = std::make_unique<host::lines::SocketLine>(waiter, clock, ends[1], telnet);
    line->SetModemOutputs(machine::ModemOutputs{true, true});  // as the UART starts: DTR raised
  }
  bool Carrier() const { return line->ReadModemInputs().carrier_detect; }
  // Reads what the caller has been sent, waiting until `count` bytes have come.
  std::string CallerReceives(std::size_t count) {
    std::string got;
    WaitUntil(waiter, clock, [&] {
      got += ReadAvailable(caller->get());
      return got.size() >= count;
    });
    return got;
  }
};

TEST_F(SocketLineTest, ByteRulesOfEachProtocol) {
  struct Case {
    const char* what;
    std::optional<host::lines::TelnetRole> telnet;
    std::string greeting;
    std::string from_caller;
    std::string delivered;
    std::string replies;
    std::string transmitted;
    std::string on_wire;
  };
  const std::string iac = "\xFF";
  for (const Case& c : std::vector<Case>{
           {"accepting telnet end", host::lines::TelnetRole::Negotiating,
            "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s,
            "1\r\n" "\xFF\xFB\x18" "2\r\0"s "\xFF\xFF", "1\r2\r\xFF", "\xFF\xFE\x18",
            "A\xFF\r\n", "A\xFF\xFF\r\n"},
           {"board's telnet connection", host::lines::TelnetRole::Passive, "",
            "1\r\n" "\xFF\xFB\x18" "2\n", "1\r2\r", "", "A\xFF\r\n", "A\xFF\xFF\r\n"},
           {"raw", std::nullopt, "", "1\r\n\xFF\xFB\x18"s "\0"s, "1\r\n\xFF\xFB\x18\0"s, "",
            "A\xFF\r\n\0"s, "A\xFF\r\n\0"s},
       }) {
    SCOPED_TRACE(c.what);
    Connect(c.telnet);
    EXPECT_EQ(ReadAvailable(caller->get()), c.greeting);
    WriteString(caller->get(), c.from_caller);
    EXPECT_EQ(Receive(*line, waiter, clock, c.delivered.size()), c.delivered);
    EXPECT_EQ(ReadAvailable(caller->get()), c.replies);
    Transmit(*line, c.transmitted);
    EXPECT_EQ(CallerReceives(c.on_wire.size()), c.on_wire);
  }
}

// What waits when the driver takes the receiver is dropped, held by the line and still on
// the socket alike; the telnet end still answers the requests among it, and a line end cut
// by the drop stays one line end.
TEST_F(SocketLineTest, DroppingWaitingInputKeepsOnlyTheProtocolsState) {
  struct Case {
    const char* what;
    std::optional<host::lines::TelnetRole> telnet;
    std::string replies;    // to the request that came with the dropped bytes
    std::string delivered;  // of "\n1", which came after the drop
  };
  for (const Case& c : std::vector<Case>{
           {"accepting telnet end", host::lines::TelnetRole::Negotiating, "\xFF\xFE\x18", "1"},
           {"board's telnet connection", host::lines::TelnetRole::Passive, "", "1"},
           {"raw", std::nullopt, "", "\n1"},
       }) {
    SCOPED_TRACE(c.what);
    Connect(c.telnet);
    ReadAvailable(caller->get());  // the greeting
    WriteString(caller->get(), "4\r\n");
    ASSERT_TRUE(WaitUntil(waiter, clock, [&] { return line->NextEventTime().has_value(); }));
    WriteString(caller->get(), "\xFF\xFB\x18" "5\r");  // not read yet
    line->DropWaitingInput();
    EXPECT_EQ(line->TakeByte(), std::nullopt);
    EXPECT_EQ(ReadAvailable(caller->get()), c.replies);
    WriteString(caller->get(), "\n1");
    EXPECT_EQ(Receive(*line, waiter, clock, c.delivered.size()), c.delivered);
  }
}

TEST_F(SocketLineTest, BatchGoesOutAtTheIdlePointThatFindsTheTextComplete) {
  Connect(std::nullopt);
  line->SendByte('a');
  line->Flush();  // a byte came since the last idle point: the text may go on
  line->SendByte('b');
  line->Flush();
  EXPECT_EQ(ReadAvailable(caller->get()), "");
  line->Flush();  // nothing new: the transmitter went quiet
  EXPECT_EQ(ReadAvailable(caller->get()), "ab");
  // A full batch does not wait for the quiet.
  for (std::size_t i = 0; i < host::lines::kOutboundBatchBytes; ++i) line->SendByte('x');
  line->Flush();
  EXPECT_EQ(ReadAvailable(caller->get()).size(), host::lines::kOutboundBatchBytes);
}

TEST_F(SocketLineTest, HeldBytesWakeTheWaiterOncePerChange) {
  Connect(std::nullopt);
  EXPECT_FALSE(line->NextEventTime());
  WriteString(caller->get(), "12");
  ASSERT_TRUE(WaitUntil(waiter, clock, [&] { return line->NextEventTime().has_value(); }));
  // Asked once already: a UART that does not take the bytes gets no second wake.
  EXPECT_FALSE(line->NextEventTime());
  EXPECT_EQ(line->TakeByte(), '1');
  const std::optional<machine::Nanos> next = line->NextEventTime();
  ASSERT_TRUE(next);
  EXPECT_LE(*next, clock.Now());
  EXPECT_EQ(line->TakeByte(), '2');
  EXPECT_FALSE(line->NextEventTime());
  // An unwritten batch asks for the idle point that writes it.
  line->SendByte('z');
  line->Flush();
  EXPECT_TRUE(line->NextEventTime());
}

TEST_F(SocketLineTest, CarrierGoesWithTheConnectionAndTheWaiterStopsWatchingIt) {
  struct Case {
    const char* what;
    int how;  // shutdown of the caller's end, or -1 to close it
  };
  for (const Case& c : {Case{"caller closes", -1}, Case{"caller shuts down its sending", SHUT_WR}}) {
    SCOPED_TRACE(c.what);
    Connect(std::nullopt);
    EXPECT_TRUE(Carrier());
    WriteString(caller->get(), "9");
    if (c.how < 0) {
      caller->Close();
    } else {
      shutdown(caller->get(), c.how);
    }
    // What came before the end is still delivered.
    EXPECT_EQ(Receive(*line, waiter, clock, 1), "9");
    EXPECT_TRUE(WaitUntil(waiter, clock, [&] { return !Carrier(); }));
    // A descriptor at its end would be readable for ever: it is out of the set.
    EXPECT_FALSE(waiter.IsWatching(line_fd));
    EXPECT_FALSE(line->NextEventTime());
  }
}

TEST_F(SocketLineTest, DroppingDtrDeliversWhatWasSentThenHangsUp) {
  Connect(host::lines::TelnetRole::Passive);
  line->SendByte('b');
  line->SendByte('y');
  line->Flush();  // still batched
  line->SetModemOutputs(machine::ModemOutputs{false, true});
  EXPECT_FALSE(Carrier());
  EXPECT_EQ(ReadAvailable(caller->get()), "by");
  char byte = 0;
  EXPECT_EQ(read(caller->get(), &byte, 1), 0);  // the end of the connection
  // DTR raised again (the driver's close restores it): the call stays ended, and what is
  // sent now is dropped.
  line->SetModemOutputs(machine::ModemOutputs{true, true});
  EXPECT_FALSE(Carrier());
  Transmit(*line, "late");
  EXPECT_TRUE(line->ReadyForByte());
}

TEST_F(SocketLineTest, AStalledCallerHoldsTheTransmitterUntilItReads) {
  Connect(std::nullopt);
  std::size_t sent = 0;
  while (line->ReadyForByte() && sent < 64 * host::lines::kOutboundLimitBytes) {
    line->SendByte('s');
    ++sent;
    if (sent % host::lines::kOutboundBatchBytes == 0) line->Flush();
  }
  ASSERT_FALSE(line->ReadyForByte()) << "the socket never filled";
  // The caller reads; the waiter finds the socket writable and the line takes bytes again.
  std::string got;
  EXPECT_TRUE(WaitUntil(waiter, clock, [&] {
    got += ReadAvailable(caller->get());
    return line->ReadyForByte();
  }));
  line->Flush();
  line->Flush();
  WaitUntil(waiter, clock, [&] {
    got += ReadAvailable(caller->get());
    return got.size() >= sent;
  });
  EXPECT_EQ(got, std::string(sent, 's'));
}

// The limit counts wire bytes, also while the bytes handed over wait for their encoding:
// a doubled IAC counts twice.
TEST_F(SocketLineTest, TheLimitCountsTheBytesAsTheyGoOnTheWire) {
  struct Case {
    const char* what;
    std::optional<host::lines::TelnetRole> telnet;
    uint8_t byte;
    std::size_t wire_bytes_each;
  };
  const Case cases[] = {
      {"raw", std::nullopt, 0xFF, 1},
      {"telnet, plain byte", host::lines::TelnetRole::Passive, 's', 1},
      {"telnet, IAC", host::lines::TelnetRole::Passive, 0xFF, 2},
  };
  for (const Case& c : cases) {
    Connect(c.telnet);
    ReadAvailable(caller->get());  // the greeting, written at once
    std::size_t sent = 0;
    while (line->ReadyForByte() && sent < 2 * host::lines::kOutboundLimitBytes) {
      line->SendByte(c.byte);
      ++sent;
    }
    EXPECT_EQ(sent, host::lines::kOutboundLimitBytes / c.wire_bytes_each) << c.what;
    line.reset();
  }
}

TEST_F(SocketLineTest, EndOfProgramWritesTheBatchAndClosesOnlyOurDescriptor) {
  Connect(host::lines::TelnetRole::Passive);
  const Fd boards_copy(dup(line_fd));
  line->SendByte('k');
  line.reset();
  EXPECT_EQ(ReadAvailable(caller->get()), "k");
  // The connection stays up for the board: no end of file at the caller.
  pollfd ended{caller->get(), POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 0), 0);
}

}  // namespace
}  // namespace quorvel::host
