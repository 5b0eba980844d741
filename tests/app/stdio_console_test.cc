#include "host/console/stdio_console.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/console/ending_break_console.h"
#include "host/hang_up_signals.h"
#include "host/host_clock.h"
#include "runtime/console_ops.h"
#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::Pty;
using host_test::ReadAvailable;
using host_test::SameModes;
using host_test::WriteString;

const std::string kZeroByte(1, '\0');

struct StdioConsoleTest : ::testing::Test {
  HostClock clock;
  PollWaiter waiter{clock};
  Fd null_out{open("/dev/null", O_WRONLY)};
};

// Sleeps in the waiter until the console has a key: the terminal's bytes come through
// the pseudo-terminal whenever the kernel moves them.
machine::Key NextKey(host::console::StdioConsole& console, PollWaiter& waiter) {
  for (;;) {
    if (const std::optional<machine::Key> key = console.TakeKey()) return *key;
    waiter.SleepUntil(machine::kNoDeadline);
  }
}

struct sigaction InterruptDisposition() {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now;
}

TEST_F(StdioConsoleTest, PipeInputIsReadByteByByteUntilItsEnd) {
  Pipe input;
  WriteString(input.write_end->get(), "AB");
  host::console::StdioConsole console(waiter, clock, input.read_end->get(), null_out.get());
  EXPECT_TRUE(console.InputRedirected());
  EXPECT_TRUE(console.OutputRedirected());

  EXPECT_EQ(console.ReadInputByte().value, 'A');
  EXPECT_EQ(console.ReadInputByte().value, 'B');
  EXPECT_EQ(console.ReadInputByte().status, machine::InputByte::Status::NotYet);
  EXPECT_TRUE(waiter.IsWatching(input.read_end->get()));

  input.write_end->Close();
  EXPECT_EQ(console.ReadInputByte().status, machine::InputByte::Status::Exhausted);
  EXPECT_FALSE(waiter.IsWatching(input.read_end->get()));

  rt::LocalConsole local(console, waiter, clock);
  EXPECT_EQ(local.PollKey(), "");
  EXPECT_EQ(local.WaitKey(), kZeroByte);
}

TEST_F(StdioConsoleTest, KeyWaitSleepsUntilPipeInputArrives) {
  Pipe input;
  host::console::StdioConsole console(waiter, clock, input.read_end->get(), null_out.get());
  rt::LocalConsole local(console, waiter, clock);
  std::thread writer([&input] {
    WriteString(input.write_end->get(), "Z");
    input.write_end->Close();
  });
  EXPECT_EQ(local.WaitKey(), "Z");
  writer.join();
  EXPECT_EQ(local.WaitKey(), kZeroByte);
}

TEST_F(StdioConsoleTest, EmptyDeviceInputIsExhaustedAtOnce) {
  Fd null_in(open("/dev/null", O_RDONLY));
  host::console::StdioConsole console(waiter, clock, null_in.get(), null_out.get());
  rt::LocalConsole local(console, waiter, clock);
  EXPECT_TRUE(console.InputRedirected());
  EXPECT_EQ(local.PollKey(), "");
  EXPECT_EQ(local.WaitKey(), kZeroByte);
  EXPECT_FALSE(waiter.IsWatching(null_in.get()));
}

TEST_F(StdioConsoleTest, RedirectedOutputGetsTheBytesAndNoScreen) {
  Pipe output;
  Fd null_in(open("/dev/null", O_RDONLY));
  host::console::StdioConsole console(waiter, clock, null_in.get(), output.write_end->get());
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine(std::string("a\0b", 3));
  local.ClearScreen();
  console.WriteStandardOutput("report");
  // Held until the program sleeps (or the console ends).
  EXPECT_EQ(ReadAvailable(output.read_end->get()), "");
  waiter.SleepUntil(clock.Now());
  EXPECT_EQ(ReadAvailable(output.read_end->get()), std::string("a\0b\r\nreport", 11));
}

// A packet socket keeps each write(2) as one record, so the records count the writes.
std::vector<std::string> Records(int fd) {
  std::vector<std::string> records;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) return records;
    records.emplace_back(buffer.data(), static_cast<size_t>(got));
  }
}

TEST_F(StdioConsoleTest, RedirectedOutputLeavesInOneWritePerFlush) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  Fd door_end(pair[0]);
  Fd reader(pair[1]);
  const int buffer_bytes = 4 << 20;
  setsockopt(door_end.get(), SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
  Fd null_in(open("/dev/null", O_RDONLY));
  auto console = std::make_unique<host::console::StdioConsole>(waiter, clock, null_in.get(), door_end.get());
  rt::LocalConsole local(*console, waiter, clock);
  std::string expected;
  const auto lines = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const std::string line = "line " + std::to_string(i);
      local.ScreenLine(line);
      expected += line + "\r\n";
    }
  };

  // Before a sleep: everything written so far, in one write.
  lines(0, 500);
  EXPECT_TRUE(Records(reader.get()).empty());
  waiter.SleepUntil(clock.Now());
  std::vector<std::string> got = Records(reader.get());
  ASSERT_EQ(got.size(), 1u);
  std::string all = got[0];

  // A sleep with nothing held writes nothing.
  waiter.SleepUntil(clock.Now());
  EXPECT_TRUE(Records(reader.get()).empty());

  // A batch that grows large goes out without waiting for a sleep, in writes of at least
  // the flush size; what is left goes at the end of the console (every way out of the
  // program restores it), after which writes go straight through.
  lines(500, 10000);
  got = Records(reader.get());
  ASSERT_GE(got.size(), 1u);
  for (const std::string& record : got) EXPECT_GE(record.size(), host::console::BufferedOutput::kFlushBytes);
  for (const std::string& record : got) all += record;
  console->Restore();
  got = Records(reader.get());
  ASSERT_EQ(got.size(), 1u);
  all += got[0];
  console->WriteStandardOutput("after");
  got = Records(reader.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "after");
  EXPECT_EQ(all, expected);
}

TEST_F(StdioConsoleTest, TerminalGetsRawModeAndBothComeBackAsFound) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave->get(), &before), 0);
  const struct sigaction interrupt_before = InterruptDisposition();
  {
    host::console::StdioConsole console(waiter, clock, pty.slave->get(), null_out.get());
    EXPECT_FALSE(console.InputRedirected());
    termios during{};
    tcgetattr(pty.slave->get(), &during);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    // The signals are the program's signal plan's: the console changes no disposition.
    EXPECT_EQ(InterruptDisposition().sa_handler, interrupt_before.sa_handler);

    // Ctrl-C is a key like any other; F1 and Down come as PC key codes.
    WriteString(pty.master->get(), "\x1bOP3\x03\x1b[B\r");
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCode(59));
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCharacter('3'));
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCharacter(3));
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCode(80));
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCharacter(13));
    // A lone ESC becomes the Esc key once the grace time has passed.
    WriteString(pty.master->get(), "\x1b");
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCharacter(27));

    console.Restore();
    termios after{};
    tcgetattr(pty.slave->get(), &after);
    EXPECT_TRUE(SameModes(before, after));
    EXPECT_EQ(InterruptDisposition().sa_handler, interrupt_before.sa_handler);
    console.Restore();
  }
  termios after_destruction{};
  tcgetattr(pty.slave->get(), &after_destruction);
  EXPECT_TRUE(SameModes(before, after_destruction));
}

TEST_F(StdioConsoleTest, DestructorGivesTheTerminalBack) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave->get(), &before), 0);
  const struct sigaction interrupt_before = InterruptDisposition();
  {
    host::console::StdioConsole console(waiter, clock, pty.slave->get(), null_out.get());
    WriteString(pty.master->get(), "1");
    EXPECT_EQ(NextKey(console, waiter), machine::Key::OfCharacter('1'));
    // A key the terminal holds but the console has not read yet is discarded too.
    WriteString(pty.master->get(), "2");
    pollfd typed{pty.slave->get(), POLLIN, 0};
    constexpr int kSafetyTimeoutMs = 5000;
    ASSERT_EQ(poll(&typed, 1, kSafetyTimeoutMs), 1);
    console.DiscardKeys();
    EXPECT_FALSE(console.TakeKey());
  }
  termios after{};
  tcgetattr(pty.slave->get(), &after);
  EXPECT_TRUE(SameModes(before, after));
  EXPECT_EQ(InterruptDisposition().sa_handler, interrupt_before.sa_handler);
}

TEST_F(StdioConsoleTest, TerminalOutputShowsTheScreenInPcGlyphs) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  host::console::StdioConsole console(waiter, clock, pty.slave->get(), pty.slave->get());
  EXPECT_FALSE(console.OutputRedirected());
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine("\x01" "A\xc9");
  // Standard output on the console lands on the screen model.
  console.WriteStandardOutput("Hit");

  std::string shown;
  pollfd ready{pty.master->get(), POLLIN, 0};
  constexpr int kSafetyTimeoutMs = 5000;
  while (shown.find("\x1b[2;4H") == std::string::npos &&
         poll(&ready, 1, kSafetyTimeoutMs) > 0) {
    shown += ReadAvailable(pty.master->get());
  }
  EXPECT_NE(shown.find("\x1b[1;1H\u263A" "A\u2554\x1b[K"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[2;1HHit\x1b[K"), std::string::npos);
  EXPECT_EQ(console.Screen().RowText(2), "Hit");
}

TEST_F(StdioConsoleTest, FinalScreenStaysWithTheCursorBelowIt) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  host::console::StdioConsole console(waiter, clock, pty.slave->get(), pty.slave->get());
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine("menu");
  local.ScreenLine("Carrier is lost.");
  console.Screen().SetCursor(1, 3);  // wherever the cursor was left
  console.Restore();
  const std::string shown = ReadAvailable(pty.master->get());
  EXPECT_NE(shown.find("\x1b[2;1HCarrier is lost.\x1b[K"), std::string::npos);
  // The last frame's cursor, then the line below the last written row (the terminal's
  // output processing makes CR CR LF of the line end).
  EXPECT_TRUE(shown.ends_with("\x1b[1;3H\x1b[2;1H\r\r\n")) << shown;
}

// A hang-up signal asks the run to end: no one is there to type, so the key waits that
// run no checkpoints must end after what was typed before.
TEST_F(StdioConsoleTest, HangUpSignalEndsTheKeyWaitOnceWhatWasTypedIsTaken) {
  Pty pty;
  ASSERT_GE(pty.slave->get(), 0);
  Pipe input;
  WriteString(input.write_end->get(), "p");
  for (const bool redirected : {false, true}) {
    const int input_fd = redirected ? input.read_end->get() : pty.slave->get();
    host::console::EndingBreakConsole console(
        std::make_unique<host::console::StdioConsole>(waiter, clock, input_fd, null_out.get()));
    rt::LocalConsole local(console, waiter, clock);
    if (!redirected) {
      WriteString(pty.master->get(), "k");
      pollfd typed{pty.slave->get(), POLLIN, 0};
      constexpr int kSafetyTimeoutMs = 5000;
      ASSERT_EQ(poll(&typed, 1, kSafetyTimeoutMs), 1);
    }
    SetHangUpSignalledForTest(true);
    EXPECT_EQ(local.WaitKey(), redirected ? "p" : "k") << redirected;
    EXPECT_EQ(local.WaitKey(), kZeroByte) << redirected;
    // A poll passes over the break, and it is given once.
    EXPECT_EQ(local.PollKey(), "") << redirected;
    EXPECT_EQ(console.TakeKey(), std::nullopt) << redirected;
    SetHangUpSignalledForTest(false);
  }
}

}  // namespace
}  // namespace quorvel::host
