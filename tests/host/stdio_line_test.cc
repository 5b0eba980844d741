// The caller on standard input and output as a line: bytes both ways unchanged, carrier
// until input ends, hang-up by DTR, and a terminal put in raw mode and given back.
#include "host/lines/stdio_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "host/host_clock.h"
#include "tests/host/host_fds.h"
#include "tests/host/line_test_helpers.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::Pty;
using host_test::ReadAvailable;
using host_test::Receive;
using host_test::Transmit;
using host_test::WaitUntil;
using host_test::WriteString;

// Members are built in declaration order, so the clock must stay above the waiter that is built
// from it. Each test's line is a local, destroyed before the waiter and the pipes it was given.
struct StdioLineTest : ::testing::Test {
  HostClock clock;
  PollWaiter waiter{clock};
  Pipe input;
  Pipe output;

  // The line reads one pipe and writes the other; a test plays the caller at the two opposite
  // ends.
  std::unique_ptr<host::lines::StdioLine> OnPipes() {
    auto line = std::make_unique<host::lines::StdioLine>(waiter, clock, input.read_end->get(),
                                            output.write_end->get());
    line->SetModemOutputs(machine::ModemOutputs{true, true});
    return line;
  }
};

TEST_F(StdioLineTest, BytesPassUnchangedAndCarrierLastsUntilInputEnds) {
  auto line = OnPipes();
  // Five bytes, given with their length. Telnet rules would make CR LF a single CR and take 0xFF
  // as the start of a command; here five go in and the same five must come out.
  const std::string keys("3\r\n\xFF\x03", 5);
  WriteString(input.write_end->get(), keys);
  EXPECT_EQ(Receive(*line, waiter, clock, keys.size()), keys);
  Transmit(*line, "Menu\r\n\xFF");
  EXPECT_EQ(ReadAvailable(output.read_end->get()), "Menu\r\n\xFF");
  EXPECT_TRUE(line->ReadModemInputs().carrier_detect);
  // This was the pipe's only write end, so the line meets end of file, but only once the waiter
  // has run; hence the wait for carrier to fall.
  input.write_end->Close();
  EXPECT_TRUE(WaitUntil(waiter, clock, [&] { return !line->ReadModemInputs().carrier_detect; }));
  EXPECT_FALSE(waiter.IsWatching(input.read_end->get()));
}

// The shared descriptors stay blocking: dropping reads only what is there, and returns
// with nothing there.
TEST_F(StdioLineTest, DroppingWaitingInputReadsOnlyWhatIsThere) {
  auto line = OnPipes();
  WriteString(input.write_end->get(), "4\r\n");
  line->DropWaitingInput();
  // The first call took all three bytes. This one finds the pipe empty with its write end still
  // open, where a plain blocking read would hang the test.
  line->DropWaitingInput();
  EXPECT_EQ(line->TakeByte(), std::nullopt);
  WriteString(input.write_end->get(), "1");
  EXPECT_EQ(Receive(*line, waiter, clock, 1), "1");
  // An empty pipe must not be taken for the end of input.
  EXPECT_TRUE(line->ReadModemInputs().carrier_detect);
}

TEST_F(StdioLineTest, DroppingDtrDeliversWhatWasSentThenHangsUp) {
  auto line = OnPipes();
  line->SendByte('b');
  // No Flush came after the byte, so it must reach the caller without one.
  line->SetModemOutputs(machine::ModemOutputs{false, true});
  EXPECT_FALSE(line->ReadModemInputs().carrier_detect);
  EXPECT_EQ(ReadAvailable(output.read_end->get()), "b");
  // Nothing more is read: the caller's keys stay where they are.
  WriteString(input.write_end->get(), "1");
  EXPECT_FALSE(waiter.IsWatching(input.read_end->get()));
  EXPECT_EQ(ReadAvailable(input.read_end->get()), "1");
}

TEST_F(StdioLineTest, SocketOnStandardStreamsIsShutDownByTheHangUp) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Fd caller(ends[0]);
  Fd ours(ends[1]);
  host::lines::StdioLine line(waiter, clock, ours.get(), ours.get());
  line.SetModemOutputs(machine::ModemOutputs{true, true});
  line.SetModemOutputs(machine::ModemOutputs{false, true});
  char byte = 0;
  // Zero means end of file. The descriptor is still held by `ours`, so the end comes from a
  // shutdown, not from its closing.
  EXPECT_EQ(read(caller.get(), &byte, 1), 0);
}

TEST_F(StdioLineTest, TerminalIsRawWhileTheLineLivesAndGivenBackAsFound) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  termios before{};
  tcgetattr(pty.slave->get(), &before);
  {
    host::lines::StdioLine line(waiter, clock, pty.slave->get(), pty.slave->get());
    termios during{};
    tcgetattr(pty.slave->get(), &during);
    // With ICANON off a single byte arrives without a line end, and with ISIG off 0x03 raises no
    // signal; the Ctrl-C check below needs both.
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & ICRNL, 0u);
    // Ctrl-C is a byte from the caller.
    WriteString(pty.master->get(), "\x03");
    EXPECT_EQ(Receive(line, waiter, clock, 1), "\x03");
  }
  // Read after the inner scope, since the line's destructor is what gives the settings back.
  termios after{};
  tcgetattr(pty.slave->get(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace
}  // namespace quorvel::host
