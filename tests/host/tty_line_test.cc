// A terminal device as a line, over a pseudo-terminal (which has no modem lines): raw
// set-up, the UART state read from the device, rate and framing applied to it (a rate
// between the standard speeds exactly), bytes both ways unchanged, carrier as "the other
// side is open", DTR dropped closing the line, the settings and the rate given back; and
// the translation between divisor/line control and termios.
#include "host/lines/tty_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_clock.h"
#include "host/lines/tty_framing.h"
#include "host/saved_terminal_settings.h"
#include "host/terminal_rate.h"
#include "host/terminal_speeds.h"
#include "tests/host/host_fds.h"
#include "tests/host/line_test_helpers.h"

namespace quorvel::host {
namespace {

using host_test::Pty;
using host_test::ReadAvailable;
using host_test::Receive;
using host_test::SameModes;
using host_test::Transmit;
using host_test::WaitUntil;
using host_test::WriteString;

TEST(TtyFraming, RateToNearestSpeed) {
  struct Case {
    uint16_t divisor;
    speed_t speed;
  };
  for (const Case& c : std::vector<Case>{
           {384, B300}, {96, B1200}, {48, B2400}, {12, B9600}, {8, B19200},  // 14400: a tie
           {6, B19200}, {4, B38400} /* 28800: a tie */, {3, B38400}, {2, B57600}, {1, B115200},
           {7, B19200}, {1047, B110}, {57600, B50}, {2304, B50},
       }) {
    EXPECT_EQ(NearestSpeed(machine::pc::kUartClockRate / c.divisor), c.speed) << "divisor " << c.divisor;
  }
}

TEST(TtyFraming, ARateADriverRoundsStaysWhereItIsNearerThanTheNearestStandardSpeed) {
  struct Case {
    uint32_t asked;
    uint32_t driver_rate;  // what the driver reads back when set to `asked` exactly; 0: refused
    bool serves;
  };
  for (const Case& c : std::vector<Case>{
           {14400, 14400, true},   // taken
           {14400, 14397, true},   // rounded to what the UART's clock gives
           {14400, 0, false},      // refused: 19200
           {14400, 9600, false},   // replaced by the driver's default, no nearer than 19200
           {16457, 14400, true},   // divisor 7 rounded down, still nearer than 19200
           {28800, 38400, false},  // as far as the standard speed: that speed, as its own
       }) {
    EXPECT_EQ(DriversRateServes(c.asked, c.driver_rate), c.serves) << c.asked << " read back as " << c.driver_rate;
  }
}

TEST(TtyFraming, LineControlRoundTripsThroughTermios) {
  struct Case {
    uint8_t line_control;
    tcflag_t flags;
  };
  for (const Case& c : std::vector<Case>{
           {0x03, CS8},
           {0x1A, CS7 | PARENB},                    // even
           {0x0A, CS7 | PARENB | PARODD},           // odd
           {0x07, CS8 | CSTOPB},
           {0x2E, CS7 | CSTOPB | PARENB | CMSPAR | PARODD},  // mark
           {0x3B, CS8 | PARENB | CMSPAR},           // space
           {0x3F, CS8 | CSTOPB | PARENB | CMSPAR},
           {0x00, CS5},
           {0x01, CS6},
       }) {
    termios modes{};
    modes.c_cflag = CREAD | CLOCAL;
    host::lines::ApplyLineControl(static_cast<uint8_t>(c.line_control | 0x40), modes);  // break is no framing
    EXPECT_EQ(modes.c_cflag, c.flags | CREAD | CLOCAL) << std::hex << int(c.line_control);
    EXPECT_EQ(host::lines::LineControlOf(modes), c.line_control) << std::hex << int(c.line_control);
  }
}

struct TtyLineTest : ::testing::Test {
  HostClock clock;
  PollWaiter waiter{clock};
  Pty pty;
  std::unique_ptr<host::lines::TtyLine> line;

  void SetUp() override {
    ASSERT_GE(pty.master->get(), 0);
    auto opened = host::lines::TtyLine::Open(ttyname(pty.slave->get()), waiter, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::lines::TtyLine>>(opened));
    line = std::move(std::get<std::unique_ptr<host::lines::TtyLine>>(opened));
    // Only the line holds the device now, as a board's modem line would be held.
    pty.slave->Close();
    line->SetModemOutputs(machine::ModemOutputs{true, true});
  }
  termios DeviceModes() {
    termios modes{};
    tcgetattr(pty.master->get(), &modes);
    return modes;
  }
  bool Carrier() const { return line->ReadModemInputs().carrier_detect; }
};

TEST_F(TtyLineTest, OpensRawAndStartsAsTheDeviceWas) {
  const termios modes = DeviceModes();
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(modes.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(modes.c_oflag & OPOST, 0u);
  EXPECT_NE(modes.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(modes.c_cflag & HUPCL, 0u);
  EXPECT_FALSE(line->HasModemLines());
  const machine::pc::UartSetup setup = line->BoardSetup();
  EXPECT_EQ(setup.divisor, machine::pc::kUartClockRate / RateOfSpeed(cfgetospeed(&modes)));
  EXPECT_EQ(setup.line_control, host::lines::LineControlOf(modes));
  EXPECT_EQ(setup.modem_control, 0x03);  // no modem lines: DTR and RTS count as raised
  EXPECT_TRUE(Carrier());
}

TEST_F(TtyLineTest, RateAndFramingReachTheDeviceWhenTheLatchCloses) {
  line->SetLineParameters(48, 0x83);  // divisor written with the latch open
  const termios during = DeviceModes();
  EXPECT_NE(cfgetospeed(&during), static_cast<speed_t>(B2400));
  // A pseudo-terminal keeps 8 data bits and no parity whatever it is told; stop bits
  // show that the framing was applied.
  line->SetLineParameters(48, 0x07);
  termios modes = DeviceModes();
  EXPECT_EQ(cfgetospeed(&modes), static_cast<speed_t>(B2400));
  EXPECT_NE(modes.c_cflag & CSTOPB, 0u);
}

TEST_F(TtyLineTest, RatesBetweenTheStandardSpeedsRunExactly) {
  // A pseudo-terminal takes any rate: each runs as the divisor gives it, a standard one as
  // its termios speed, and a framing change leaves the rate as it is.
  int told = 0;
  line->WatchRate([&told](uint32_t, uint32_t) { ++told; });
  struct Case {
    uint16_t divisor;
    uint32_t rate;
    speed_t speed;  // what tcgetattr names; BOTHER (CBAUDEX alone) for another rate
  };
  for (const Case& c : std::vector<Case>{
           {8, 14400, CBAUDEX}, {4, 28800, CBAUDEX}, {7, 16457, CBAUDEX},
           {48, 2400, B2400}, {3, 38400, B38400}, {8, 14400, CBAUDEX},  // back from a standard one
       }) {
    line->SetLineParameters(c.divisor, 0x03);
    std::optional<TerminalRates> rates = ReadTerminalRates(pty.master->get());
    ASSERT_TRUE(rates.has_value());
    EXPECT_EQ(rates->output, c.rate) << "divisor " << c.divisor;
    EXPECT_EQ(rates->input, c.rate) << "divisor " << c.divisor;
    termios modes = DeviceModes();
    EXPECT_EQ(cfgetospeed(&modes), c.speed) << "divisor " << c.divisor;
    line->SetLineParameters(c.divisor, 0x07);  // two stop bits
    modes = DeviceModes();
    EXPECT_NE(modes.c_cflag & CSTOPB, 0u) << "divisor " << c.divisor;
    rates = ReadTerminalRates(pty.master->get());
    ASSERT_TRUE(rates.has_value());
    EXPECT_EQ(rates->output, c.rate) << "divisor " << c.divisor << ", two stop bits";
  }
  EXPECT_EQ(told, 0);  // every rate ran as set
}

TEST(TtyLineOpen, TheUartStartsAtTheRateTheDeviceWasFoundAt) {
  // A board may leave its line at a rate between the standard speeds: the UART's divisor is
  // that rate's all the same.
  struct Case {
    uint32_t found_rate;
    uint16_t divisor;
  };
  for (const Case& c : std::vector<Case>{{14400, 8}, {28800, 4}, {2400, 48}, {115200, 1}}) {
    HostClock clock;
    PollWaiter waiter{clock};
    Pty pty;
    ASSERT_EQ(SetTerminalRate(pty.slave->get(), c.found_rate), c.found_rate);
    auto opened = host::lines::TtyLine::Open(ttyname(pty.slave->get()), waiter, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::lines::TtyLine>>(opened));
    EXPECT_EQ(std::get<std::unique_ptr<host::lines::TtyLine>>(opened)->BoardSetup().divisor, c.divisor)
        << "found at " << c.found_rate;
    // Opening it left the rate alone.
    EXPECT_EQ(ReadTerminalRates(pty.slave->get())->output, c.found_rate);
  }
}

TEST_F(TtyLineTest, BytesPassUnchangedBothWays) {
  const std::string bytes = std::string("1\r\n\x03\x1A\xFF\x7F", 8);
  WriteString(pty.master->get(), bytes);
  EXPECT_EQ(Receive(*line, waiter, clock, bytes.size()), bytes);
  Transmit(*line, "Menu\r\n\xFF");
  std::string got;
  WaitUntil(waiter, clock, [&] {
    got += ReadAvailable(pty.master->get());
    return got.size() >= 7;
  });
  EXPECT_EQ(got, "Menu\r\n\xFF");
}

TEST_F(TtyLineTest, CarrierIsTheOtherSideBeingOpen) {
  pty.master->Close();
  EXPECT_TRUE(WaitUntil(waiter, clock, [&] { return !Carrier(); }));
  EXPECT_FALSE(line->NextEventTime());
}

TEST_F(TtyLineTest, DroppingDtrDeliversWhatWasSentThenClosesTheDevice) {
  line->SendByte('b');
  line->SendByte('y');
  line->SetModemOutputs(machine::ModemOutputs{false, true});
  EXPECT_FALSE(Carrier());
  std::string got = ReadAvailable(pty.master->get());
  EXPECT_EQ(got, "by");
  // The master now sees the slave side gone.
  pollfd hung{pty.master->get(), POLLIN, 0};
  ASSERT_EQ(poll(&hung, 1, 0), 1);
  EXPECT_TRUE(hung.revents & POLLHUP);
  line->SetModemOutputs(machine::ModemOutputs{true, true});
  EXPECT_FALSE(Carrier());
}

TEST(TtyLineClose, TheDeviceGetsBackTheSettingsItWasFoundWith) {
  enum class WayOut {
    EndOfProgram,
    DtrDropped,    // the hang-up exit
    EndingSignal,  // what a signal that ends the process gives back, the line still open
  };
  // The rate the board left and the door's divisor: one a standard speed and the other
  // not, each way round (tcsetattr alone cannot give back a rate outside the standard
  // speeds).
  struct Rates {
    uint32_t found;
    uint16_t door_divisor;
  };
  struct Case {
    const char* name;
    WayOut way_out;
    Rates rates;
  };
  for (const Case& c : {Case{"end of the program", WayOut::EndOfProgram, {9600, 8}},
                        Case{"DTR dropped", WayOut::DtrDropped, {9600, 4}},
                        Case{"ending signal", WayOut::EndingSignal, {2400, 8}},
                        Case{"end of the program, found at 14400", WayOut::EndOfProgram, {14400, 48}},
                        Case{"DTR dropped, found at 28800", WayOut::DtrDropped, {28800, 8}},
                        Case{"ending signal, found at 14400", WayOut::EndingSignal, {14400, 12}}}) {
    SCOPED_TRACE(c.name);
    HostClock clock;
    PollWaiter waiter{clock};
    Pty pty;
    // As a board leaves a modem port: line editing, echo, and DTR dropped at the last close.
    termios found{};
    tcgetattr(pty.slave->get(), &found);
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_cflag |= HUPCL;
    found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    cfsetspeed(&found, NearestSpeed(c.rates.found));
    ASSERT_EQ(tcsetattr(pty.slave->get(), TCSANOW, &found), 0);
    if (!IsStandardRate(c.rates.found)) {
      ASSERT_EQ(SetTerminalRate(pty.slave->get(), c.rates.found), c.rates.found);
    }
    tcgetattr(pty.slave->get(), &found);
    auto opened = host::lines::TtyLine::Open(ttyname(pty.slave->get()), waiter, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::lines::TtyLine>>(opened));
    auto line = std::move(std::get<std::unique_ptr<host::lines::TtyLine>>(opened));
    line->SetLineParameters(c.rates.door_divisor, 0x03);
    termios during{};
    tcgetattr(pty.slave->get(), &during);
    EXPECT_FALSE(SameModes(during, found));
    EXPECT_EQ(ReadTerminalRates(pty.slave->get())->output, machine::pc::kUartClockRate / c.rates.door_divisor);
    line->SetModemOutputs(machine::ModemOutputs{true, true});
    Transmit(*line, "bye");
    switch (c.way_out) {
      case WayOut::EndOfProgram:
        line.reset();
        break;
      case WayOut::DtrDropped:
        line->SetModemOutputs(machine::ModemOutputs{false, true});
        break;
      case WayOut::EndingSignal:
        RestoreTerminalSettings();
        break;
    }
    termios after{};
    tcgetattr(pty.slave->get(), &after);
    EXPECT_TRUE(SameModes(after, found));
    const std::optional<TerminalRates> rates_after = ReadTerminalRates(pty.slave->get());
    ASSERT_TRUE(rates_after.has_value());
    EXPECT_EQ(rates_after->output, c.rates.found);
    EXPECT_EQ(rates_after->input, c.rates.found);
    EXPECT_EQ(ReadAvailable(pty.master->get()), "bye");

    // Once the line has given the settings back itself, they are no longer the program's
    // to give back: a later ending signal leaves the device as whoever has it set it.
    line.reset();
    termios later = found;
    later.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(pty.slave->get(), TCSANOW, &later), 0);
    RestoreTerminalSettings();
    tcgetattr(pty.slave->get(), &after);
    EXPECT_TRUE(SameModes(after, later));
  }
}

TEST(TtyLineOpen, NoRoomToSaveTheSettingsLeavesTheDeviceAlone) {
  HostClock clock;
  PollWaiter waiter{clock};
  Pty pty;
  // Every slot of the program's registry taken (by terminals no line uses).
  std::vector<Pty> others(kTerminalSettingsSlots);
  std::vector<int> taken;
  const termios any{};
  for (const Pty& other : others) {
    if (ProgramTerminalSettings().Register(other.slave->get(), any)) taken.push_back(other.slave->get());
  }
  termios found{};
  tcgetattr(pty.slave->get(), &found);
  const std::string path = ttyname(pty.slave->get());

  auto opened = host::lines::TtyLine::Open(path, waiter, clock);
  for (const int fd : taken) ProgramTerminalSettings().Forget(fd);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            "cannot set up \"" + path + "\": too many terminals to give back at the end");
  termios after{};
  tcgetattr(pty.slave->get(), &after);
  EXPECT_TRUE(SameModes(after, found));
}

TEST(TtyLineOpen, ReasonsForDevicesThatCannotServe) {
  HostClock clock;
  PollWaiter waiter{clock};
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"/nonexistent/ttyS9", "cannot open \"/nonexistent/ttyS9\": No such file or directory"},
           {"/dev/null", "\"/dev/null\" is not a serial device or terminal: Inappropriate ioctl for device"},
           // A path's control bytes and line ends never reach the reader's terminal.
           {"/nonexistent/a\nb\x1B[2J\\",
            "cannot open \"/nonexistent/a\\x0Ab\\x1B[2J\\x5C\": No such file or directory"},
       }) {
    auto opened = host::lines::TtyLine::Open(c.path, waiter, clock);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.path;
    EXPECT_EQ(std::get<std::string>(opened), c.reason);
  }
}

}  // namespace
}  // namespace quorvel::host
