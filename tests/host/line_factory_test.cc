// Opening the lines of the machine settings: the wait for a telnet caller, the reasons a
// binding cannot be opened (each naming its setting), and what the lines start as.
#include "host/lines/line_factory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "host/hang_up_signals.h"
#include "host/host_clock.h"
#include "host/lines/board_connection.h"
#include "host/lines/caller_wait.h"
#include "tests/host/host_fds.h"
#include "tests/host/line_test_helpers.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::WaitUntil;
using namespace std::string_literals;

// Ports count from 1 while the arrays count from 0, so port 2 fills slot 1. One port is bound here
// and the other slots keep their defaults; a test that needs a second port sets its slot itself
// afterwards. `port` must be at least 1, since 0 would wrap to a huge index.
host::lines::LineSettings Settings(int port, const std::string& value) {
  host::lines::LineSettings settings;
  const auto index = static_cast<std::size_t>(port - 1);
  settings.ports[index] = host::lines::LineBinding::Host;
  settings.endpoints[index] = host::lines::ParseHostEndpoint(value);
  return settings;
}

// Takes the digits after the last colon, so a bracketed IPv6 address in front does no harm:
// "[::]:4711" gives 4711. A notice without any colon goes to stoi from its start, which throws if
// it begins with words.
uint16_t PortOf(std::string_view notice) {
  return static_cast<uint16_t>(std::stoi(std::string(notice.substr(notice.rfind(':') + 1))));
}

// The result of connect is not looked at: a refused connection still returns an open descriptor,
// which the caller of this helper must close. Tests that expect a refusal rely on this and ask for
// the peer afterwards.
int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// A connection to ::1, or -1 when the host has no IPv6 loopback.
int ConnectToV6(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  // A failed connection gives up its descriptor here, so a result other than -1 is connected,
  // unlike the one from ConnectTo.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A kernel may create IPv6 sockets and still have no ::1 address, so the socket alone proves
// nothing and the bind decides. The port stays 0, which lets the kernel pick a free one, so a busy
// port cannot be mistaken for a missing loopback.
bool HostHasV6Loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// A listening socket on 127.0.0.1 (a free port) that accepts nobody; its port.
uint16_t ListenOnLoopback(int fd, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, backlog);
  // The bind asked for port 0, so the number the kernel chose is known only by asking the socket
  // for its own address. `size` goes in as the room available and comes back as the length used.
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// getpeername fails on a socket that has no peer, and on a descriptor of -1, so a connection that
// was refused or not made reads as false. The storage type has room for an IPv4 or an IPv6
// address.
bool Connected(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

TEST(WaitForCaller, SaysWhereItWaitsAndTakesOneCaller) {
  std::string notice;
  std::unique_ptr<Fd> caller;
  // The caller connects as soon as the notice names the port; the wait itself is the
  // code under test and runs on this thread.
  std::thread dialler;
  // Port 0 makes the kernel choose, so the notice is the one place where the caller learns the
  // port. The dialling gets its own thread because the callback runs inside the wait, and `port`
  // is copied since the local ends with the callback.
  const auto result = host::lines::WaitForCaller("127.0.0.1", 0, [&](std::string_view line) {
    notice = std::string(line);
    const uint16_t port = PortOf(line);
    dialler = std::thread([&caller, port] { caller = std::make_unique<Fd>(ConnectTo(port)); });
  });
  // Joined before the first assertion that can leave the test, because destroying a thread still
  // joinable ends the process. The join also makes `caller` readable here, as the other thread
  // writes it. Had no notice come, there would be no thread and join would throw.
  dialler.join();
  ASSERT_TRUE(std::holds_alternative<int>(result));
  const Fd accepted(std::get<int>(result));
  EXPECT_EQ(notice.rfind("waiting for a caller on 127.0.0.1:", 0), 0u) << notice;
  // Nobody else can connect: the listening socket is gone.
  const Fd second(ConnectTo(PortOf(notice)));
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  // ConnectTo returns a descriptor even when refused, so the missing peer, not the descriptor,
  // shows that the port no longer listens.
  EXPECT_NE(getpeername(second.get(), reinterpret_cast<sockaddr*>(&peer), &size), 0);
}

TEST(WaitForCaller, ReasonsWithoutACaller) {
  // An address in use.
  std::string first_notice;
  const int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t size = sizeof address;
  getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t port = ntohs(address.sin_port);
  // Holds the port until the test ends; closed before the next wait, the address would be free
  // again and the wait would block for a caller.
  const Fd holder(busy);
  auto in_use = host::lines::WaitForCaller("127.0.0.1", port, [](std::string_view) {});
  ASSERT_TRUE(std::holds_alternative<host::lines::CallerWaitError>(in_use));
  EXPECT_EQ(std::get<host::lines::CallerWaitError>(in_use).reason,
            "cannot listen on \"127.0.0.1:" + std::to_string(port) + "\": Address already in use");

  // A hang-up signal ends the wait.
  SetHangUpSignalledForTest(true);
  // The signal is already set when the wait begins, so it ends without anyone connecting. The
  // notice still comes first, and the expected reason takes its address from it.
  auto ended = host::lines::WaitForCaller("127.0.0.1", 0, [&](std::string_view line) { first_notice = line; });
  // The flag stays set until cleared, and left on it would end the waits of later tests in this
  // process too.
  SetHangUpSignalledForTest(false);
  ASSERT_TRUE(std::holds_alternative<host::lines::CallerWaitError>(ended));
  EXPECT_EQ(std::get<host::lines::CallerWaitError>(ended).reason,
            "the wait for a caller on " + first_notice.substr(first_notice.rfind(' ') + 1) +
                " was ended");
}

// An empty host stands for every address, as in "listen::2323". Each turn opens a new wait on a
// new port and sends it one caller, first over IPv4, then over IPv6.
TEST(WaitForCaller, EveryAddressTakesIpv6AndIpv4Callers) {
  struct Case {
    const char* from;
    bool v6;
  };
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"::1", true}}) {
    SCOPED_TRACE(c.from);
    if (c.v6 && !HostHasV6Loopback()) {
      // The skip leaves the whole test, not just this turn. The IPv6 case comes last, so the IPv4
      // one has been checked by then.
      GTEST_SKIP() << "no IPv6 loopback on this host";
    }
    std::unique_ptr<Fd> caller;
    std::thread dialler;
    const auto result = host::lines::WaitForCaller("", 0, [&](std::string_view line) {
      const uint16_t port = PortOf(line);
      dialler = std::thread([&caller, port, v6 = c.v6] {
        caller = std::make_unique<Fd>(v6 ? ConnectToV6(port) : ConnectTo(port));
      });
    });
    dialler.join();
    ASSERT_TRUE(std::holds_alternative<int>(result));
    const Fd accepted(std::get<int>(result));
    // ConnectToV6 may have returned -1; that has no peer, so it fails here instead of passing
    // unnoticed.
    EXPECT_TRUE(Connected(caller->get()));
  }
}

TEST(ConnectToBoard, ConnectsOrSaysWhyNot) {
  HostClock clock;
  // The board listens: the connection is made.
  const Fd board(socket(AF_INET, SOCK_STREAM, 0));
  const uint16_t port = ListenOnLoopback(board.get(), 1);
  // Nobody calls accept on the board's socket: the kernel completes the handshake for a connection
  // that fits in the backlog, which is enough for the door's side to count as connected.
  auto made = host::lines::ConnectToBoard("127.0.0.1", port, clock);
  ASSERT_TRUE(std::holds_alternative<int>(made));
  const Fd door(std::get<int>(made));
  EXPECT_TRUE(Connected(door.get()));
  // Nobody listens.
  Fd closed(socket(AF_INET, SOCK_STREAM, 0));
  const uint16_t unused = ListenOnLoopback(closed.get(), 1);
  // Listening first and closing afterwards yields a port number that was free a moment ago, so the
  // connection meets a refusal and not some other server.
  closed.Close();
  auto refused = host::lines::ConnectToBoard("127.0.0.1", unused, clock);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "cannot connect to \"127.0.0.1:" + std::to_string(unused) + "\": Connection refused");
  // A board that never answers: its backlog is full, so the handshake never completes.
  const Fd deaf(socket(AF_INET, SOCK_STREAM, 0));
  const uint16_t deaf_port = ListenOnLoopback(deaf.get(), 0);
  std::vector<std::unique_ptr<Fd>> queued;
  // Even a backlog of 0 leaves room for a connection, so several are started to fill the queue.
  // They are non-blocking because a blocking connect would hang here once the queue is full, and
  // their results do not matter. `queued` keeps them open, and so the places taken, until the test
  // ends.
  for (int i = 0; i < 4; ++i) {
    queued.push_back(std::make_unique<Fd>(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(deaf_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(queued.back()->get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // The short limit keeps the test quick, and it reappears in the reason, as "300 ms".
  auto silent = host::lines::ConnectToBoard("127.0.0.1", deaf_port, clock, std::chrono::milliseconds(300));
  ASSERT_TRUE(std::holds_alternative<std::string>(silent));
  EXPECT_EQ(std::get<std::string>(silent),
            "cannot connect to \"127.0.0.1:" + std::to_string(deaf_port) + "\": no answer within 300 ms");
  // A hang-up signal ends the wait.
  SetHangUpSignalledForTest(true);
  // Uses the same silent port but passes no limit of its own. The reason must be the ended wait
  // and not the missing answer, which shows that the signal cut it short.
  auto ended = host::lines::ConnectToBoard("127.0.0.1", deaf_port, clock);
  SetHangUpSignalledForTest(false);
  ASSERT_TRUE(std::holds_alternative<std::string>(ended));
  EXPECT_EQ(std::get<std::string>(ended),
            "cannot connect to \"127.0.0.1:" + std::to_string(deaf_port) + "\": the wait was ended");
}

TEST(OpenHostLines, OnlyTheDoorsListenPortHoldsTheStart) {
  HostClock clock;
  PollWaiter waiter{clock};
  // Both ports listen on port 0, so each gets its own number, told in its own notice. The second
  // argument of OpenHostLines below is the door's port, here 1.
  host::lines::LineSettings settings = Settings(1, "listen:127.0.0.1:0,raw");
  settings.ports[1] = host::lines::LineBinding::Host;
  settings.endpoints[1] = host::lines::ParseHostEndpoint("listen:127.0.0.1:0,raw");
  std::vector<std::string> notices;
  std::unique_ptr<Fd> first_caller;
  std::thread dialler;
  // The door uses COM1: only its caller is waited for, and COM2 is listening by then.
  auto opened = host::lines::OpenHostLines(settings, 1, waiter, clock, [&](std::string_view line) {
    notices.emplace_back(line);
    // Only the notice that holds the start may dial. COM2's notice begins with "listening", and
    // dialling for it too would assign over a thread still joinable, which ends the process.
    if (line.rfind("waiting for a caller on ", 0) != 0) return;
    const uint16_t port = PortOf(line);
    dialler = std::thread([&first_caller, port] { first_caller = std::make_unique<Fd>(ConnectTo(port)); });
  });
  dialler.join();
  ASSERT_TRUE(std::holds_alternative<host::lines::HostLines>(opened));
  host::lines::HostLines& lines = std::get<host::lines::HostLines>(opened);
  // The order counts: COM2's notice must come before the one for COM1, so that COM2 is already
  // listening while the door waits for its own caller.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].rfind("listening for a caller on 127.0.0.1:", 0), 0u) << notices[0];
  EXPECT_NE(notices[0].find("(the door does not wait for one)"), std::string::npos);
  EXPECT_TRUE(lines.lines[0]->ReadModemInputs().carrier_detect);
  // COM2: no caller yet, no carrier; one who comes is taken while the door runs.
  machine::SerialLine& second = *lines.lines[1];
  EXPECT_FALSE(second.ReadModemInputs().carrier_detect);
  // COM2's notice goes on after the port with a remark in brackets, so it is cut at " (" to leave
  // the port at the end.
  const uint16_t second_port = PortOf(notices[0].substr(0, notices[0].find(" (")));
  const Fd second_caller(ConnectTo(second_port));
  // The carrier does not rise at once: the line has to notice and take the caller, so the test
  // keeps polling through the waiter until it does.
  EXPECT_TRUE(WaitUntil(waiter, clock, [&] { return second.ReadModemInputs().carrier_detect; }));
  host_test::WriteString(second_caller.get(), "7");
  EXPECT_EQ(host_test::Receive(second, waiter, clock, 1), "7");
  // The listening has stopped: nobody else gets in.
  const Fd third(ConnectTo(second_port));
  EXPECT_FALSE(Connected(third.get()));
}

// On the door's port a binding that cannot serve ends the run with its reason; on another
// port it leaves that port without a UART, with the same reason as a warning, and every
// other line opens.
TEST(OpenHostLines, BindingsThatCannotServeNameTheirSetting) {
  HostClock clock;
  PollWaiter waiter{clock};
  // The read end of a pipe is an open descriptor that is no socket, which separates that reason
  // from the one for a descriptor that is not open. It must outlive the loop, or its number would
  // be closed by the time the line is tried.
  Pipe pipe;
  const std::string pipe_fd = std::to_string(pipe.read_end->get());
  struct Case {
    int port;
    std::string value;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {2, "tty:/nonexistent/ttyS1", "QUORVEL_COM2: cannot open \"/nonexistent/ttyS1\": No such file or directory"},
           {1, "fd:" + pipe_fd, "QUORVEL_COM1: descriptor " + pipe_fd + " is not a socket"},
           {3, "fd:999", "QUORVEL_COM3: descriptor 999 is not open"},
       }) {
    const auto opened = host::lines::OpenHostLines(Settings(c.port, c.value), c.port, waiter, clock,
                                                   [](std::string_view) {});
    ASSERT_TRUE(std::holds_alternative<host::lines::HostLinesError>(opened)) << c.message;
    EXPECT_EQ(std::get<host::lines::HostLinesError>(opened).message, c.message);

    // Picks a door port other than the failing one: for the cases on ports 2, 1 and 3 that is 4,
    // and a case on 4 would take 1. That port is bound locally, so it opens without an endpoint
    // and only the failing binding can cause trouble.
    const int door_port = c.port == 4 ? 1 : 4;
    host::lines::LineSettings settings = Settings(c.port, c.value);
    settings.ports[static_cast<size_t>(door_port - 1)] = host::lines::LineBinding::Local;
    auto other = host::lines::OpenHostLines(settings, door_port, waiter, clock, [](std::string_view) {});
    ASSERT_TRUE(std::holds_alternative<host::lines::HostLines>(other)) << c.message;
    const host::lines::HostLines& lines = std::get<host::lines::HostLines>(other);
    // The whole list is compared, so a second warning would fail too. For port 3 the text begins
    // "QUORVEL_COM3: descriptor 999 is not open; COM3 has no UART in this run".
    EXPECT_EQ(lines.warnings, std::vector<std::string>{c.message + "; COM" + std::to_string(c.port) +
                                                       " has no UART in this run (only the door's port decides it)"});
    EXPECT_EQ(lines.lines[static_cast<size_t>(c.port - 1)], nullptr);
    EXPECT_NE(lines.lines[static_cast<size_t>(door_port - 1)], nullptr);
  }
  // A listening socket, and one never connected, are no caller's connection.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const Fd listening(listener);
  ListenOnLoopback(listener, 1);
  const Fd unconnected(socket(AF_INET, SOCK_STREAM, 0));
  // Both descriptors are sockets, so they pass the check that the pipe fails; what they lack is a
  // peer.
  for (const int fd : {listener, unconnected.get()}) {
    const auto opened = host::lines::OpenHostLines(Settings(4, "fd:" + std::to_string(fd)), 4, waiter, clock,
                                                   [](std::string_view) {});
    ASSERT_TRUE(std::holds_alternative<host::lines::HostLinesError>(opened)) << "fd=" << fd;
    EXPECT_EQ(std::get<host::lines::HostLinesError>(opened).message,
              "QUORVEL_COM4: descriptor " + std::to_string(fd) + " is not a connected socket");
  }
}

TEST(OpenHostLines, AHandedOverConnectionWhosePeerIsGoneIsALostCarrier) {
  HostClock clock;
  PollWaiter waiter{clock};
  const Fd listening(socket(AF_INET, SOCK_STREAM, 0));
  const uint16_t port = ListenOnLoopback(listening.get(), 1);
  // The board's end leaves before the door opens the line: reset (linger 0), with or
  // without bytes sent first, or closed.
  struct Case {
    bool reset;
    std::string sent;
  };
  for (const Case& c : {Case{true, ""}, Case{true, "abc"}, Case{false, ""}}) {
    const int caller = ConnectTo(port);
    const int board = accept(listening.get(), nullptr, nullptr);
    ASSERT_GE(board, 0);
    host_test::WriteString(board, c.sent);
    if (c.reset) {
      // Lingering switched on with a time of 0 makes close send a reset instead of the orderly end
      // of the stream, which is what separates the first two cases from the third.
      const linger at_once{1, 0};
      setsockopt(board, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    }
    close(board);
    // Waits up to five seconds until the departure has reached the caller's end. Without this the
    // line might open while the connection still looks alive, and the test would not cover a peer
    // already gone. A reset counts as well, since poll reports errors and hang-ups unasked.
    pollfd gone{caller, POLLRDHUP, 0};
    ASSERT_EQ(poll(&gone, 1, 5000), 1) << "reset=" << c.reset << " sent=" << c.sent;
    auto opened = host::lines::OpenHostLines(Settings(1, "fd:" + std::to_string(caller)), 1, waiter, clock,
                                             [](std::string_view) {});
    // Opening must succeed although the peer is gone: it is a door whose caller hung up, not a
    // wrong setting. The error text is fetched only when the assertion fails, when the result does
    // hold an error.
    ASSERT_TRUE(std::holds_alternative<host::lines::HostLines>(opened))
        << "reset=" << c.reset << " sent=" << c.sent << ": "
        << std::get<host::lines::HostLinesError>(opened).message;
    machine::SerialLine& line = *std::get<host::lines::HostLines>(opened).lines[0];
    // What has arrived is taken on each turn, so that bytes such as "abc" still waiting do not
    // keep the line from reaching the end of the connection.
    EXPECT_TRUE(WaitUntil(waiter, clock, [&] {
      host_test::TakeAll(line);
      return !line.ReadModemInputs().carrier_detect;
    })) << "reset=" << c.reset << " sent=" << c.sent;
  }
}

TEST(OpenHostLines, LinesStartAsTheBoardLeftThem) {
  HostClock clock;
  PollWaiter waiter{clock};
  int ends[2] = {-1, -1};
  // A socket pair is connected from the start, so it passes as a handed-over connection without
  // any listening or dialling. The test keeps end 0 as the caller and hands end 1 to the line by
  // number.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const Fd caller(ends[0]);
  host::lines::LineSettings settings = Settings(2, "fd:" + std::to_string(ends[1]));
  settings.ports[0] = host::lines::LineBinding::Local;
  auto opened = host::lines::OpenHostLines(settings, 2, waiter, clock, [](std::string_view) {});
  ASSERT_TRUE(std::holds_alternative<host::lines::HostLines>(opened));
  host::lines::HostLines& lines = std::get<host::lines::HostLines>(opened);
  EXPECT_FALSE(lines.stdio_bound);
  ASSERT_TRUE(lines.lines[0] && lines.lines[1]);
  // Ports 3 and 4 were left at their defaults, and such a port gets no line at all, so its slot
  // must be tested for null before use.
  EXPECT_FALSE(lines.lines[2] || lines.lines[3]);
  EXPECT_EQ(lines.setups[1].modem_control & 0x03, 0x03);  // DTR and RTS raised
  EXPECT_TRUE(lines.lines[0]->ReadModemInputs().carrier_detect);
  EXPECT_TRUE(lines.lines[1]->ReadModemInputs().carrier_detect);
  // The hang-up signals take every line's carrier, the local one's too.
  SetHangUpSignalledForTest(true);
  // Nothing is polled between setting the flag and these reads, so the lines must look at it
  // whenever their inputs are read. Clearing it again lets the sending below run with a carrier.
  EXPECT_FALSE(lines.lines[0]->ReadModemInputs().carrier_detect);
  EXPECT_FALSE(lines.lines[1]->ReadModemInputs().carrier_detect);
  SetHangUpSignalledForTest(false);
  // The bytes pass the carrier rule's wrapper unchanged and reach the caller.
  machine::SerialLine& bytes = *lines.lines[1];
  ASSERT_TRUE(bytes.ReadyForByte());
  bytes.SendByte('Q');
  bytes.Flush();  // the idle point that sent it, then a quiet one: the text is complete
  bytes.Flush();
  char got = 0;
  // This read blocks until a byte comes. The first byte must be the Q, so although the endpoint is
  // telnet by default, nothing may have been sent ahead of it.
  EXPECT_EQ(read(caller.get(), &got, 1), 1);
  EXPECT_EQ(got, 'Q');
}

TEST(OpenHostLines, EachPortsTelnetSessionTellsItsAnomalies) {
  HostClock clock;
  PollWaiter waiter{clock};
  int telnet_ends[2] = {-1, -1};
  int raw_ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, telnet_ends), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, raw_ends), 0);
  const Fd telnet_caller(telnet_ends[0]);
  const Fd raw_caller(raw_ends[0]);
  host::lines::LineSettings settings = Settings(1, "fd:" + std::to_string(telnet_ends[1]));
  settings.ports[1] = host::lines::LineBinding::Host;
  settings.endpoints[1] = host::lines::ParseHostEndpoint("fd:" + std::to_string(raw_ends[1]) + ",raw");
  settings.ports[2] = host::lines::LineBinding::Local;
  settings.ports[3] = host::lines::LineBinding::Host;
  // Port 4 listens but is not the door's port, so opening does not wait for a caller there, and
  // the port stays without a session to ask about.
  settings.endpoints[3] = host::lines::ParseHostEndpoint("listen:127.0.0.1:0");
  auto opened = host::lines::OpenHostLines(settings, 1, waiter, clock, [](std::string_view) {});
  ASSERT_TRUE(std::holds_alternative<host::lines::HostLines>(opened));
  const host::lines::HostLines& lines = std::get<host::lines::HostLines>(opened);

  // A subnegotiation cut short by a command, the key, then one left open.
  host_test::WriteString(telnet_caller.get(), "\xFF\xFA\x18\xFF\xF1" "5" "\xFF\xFA\x1F\x00"s);
  // The literal just sent is split around the 5 because a hex escape takes in every hex digit that
  // follows, and its s suffix keeps the closing zero byte. That the 5 arrives as a key shows that
  // the session went back to plain data after the broken subnegotiation.
  EXPECT_EQ(host_test::Receive(*lines.lines[0], waiter, clock, 1), "5");
  // FF FA opens a subnegotiation and only FF F0 closes it. The first meets FF F1, another command,
  // and is cut short; the second gets no end. That makes one of each, hence 1 and 1.
  EXPECT_EQ(lines.TelnetAnomaliesAt(1), (host::lines::TelnetAnomalies{1, 1}));
  // No telnet session: a raw socket, a local line, a listen: binding without a caller yet,
  // a port outside 1 to 4.
  for (const int port : {2, 3, 4, 0, 5}) EXPECT_EQ(lines.TelnetAnomaliesAt(port), std::nullopt) << "port " << port;
}

}  // namespace
}  // namespace quorvel::host
