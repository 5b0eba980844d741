// The terminal facility over pseudo-terminals, each test with a registry of its own: a
// terminal reached through two descriptors by two holders is given back once, with the
// settings found before either changed it, whichever lets go first and whether a signal's
// give-back comes in between; input and output on one terminal are taken once; what each
// raw flavour does to the bytes; a rate between the standard speeds set, kept and given
// back; what a refusal leaves.
#include "host/terminal.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <string>
#include <variant>
#include <vector>

#include "host/terminal_rate.h"
#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pipe;
using host_test::Pty;
using host_test::SameModes;
using host_test::WriteString;

// Up to `count` bytes from `fd`, waiting (bounded, generously) for them to come through
// the pseudo-terminal.
std::string ReadSoon(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

termios ModesOf(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

HeldTerminal Take(int fd, SavedTerminalSettings& registry) {
  auto taken = HeldTerminal::Take(fd, registry);
  EXPECT_TRUE(std::holds_alternative<HeldTerminal>(taken)) << "fd=" << fd;
  return std::move(std::get<HeldTerminal>(taken));
}

// A pseudo-terminal and a second descriptor of its slave side, as a tty: line naming the
// console's own terminal opens it.
struct TwiceReached {
  Pty pty;
  Fd again{open(ptsname(pty.master->get()), O_RDWR | O_NOCTTY)};
  int first() const { return pty.slave->get(); }
  int second() const { return again.get(); }
};

TEST(HeldTerminal, ATerminalReachedTwiceIsGivenBackOnceWithTheSettingsFoundFirst) {
  struct Case {
    const char* name;
    bool line_lets_go_first;  // the holder that took the terminal first gives back first
    bool signal_between;      // a signal's give-back comes after the first one lets go
  };
  for (const Case& c : {Case{"the line lets go first", true, false},
                        Case{"the console lets go first", false, false},
                        Case{"a signal after the line let go", true, true},
                        Case{"a signal after the console let go", false, true}}) {
    SCOPED_TRACE(c.name);
    SavedTerminalSettings registry;
    TwiceReached terminal;
    ASSERT_GE(terminal.second(), 0);
    const termios found = ModesOf(terminal.first());
    // A tty: line takes the terminal first, then the console (which finds it raw already).
    HeldTerminal line = Take(terminal.first(), registry);
    ASSERT_TRUE(line.MakeRaw(RawFlavour::ModemLine));
    HeldTerminal console = Take(terminal.second(), registry);
    EXPECT_FALSE(SameModes(console.Found(), found));
    ASSERT_TRUE(console.MakeRaw(RawFlavour::Keys));
    const termios running = ModesOf(terminal.first());

    HeldTerminal& first_out = c.line_lets_go_first ? line : console;
    HeldTerminal& last_out = c.line_lets_go_first ? console : line;
    first_out.GiveBack();
    // The other holder still has the terminal as it set it.
    EXPECT_TRUE(SameModes(ModesOf(terminal.first()), running));
    if (c.signal_between) {
      registry.RestoreAll();
      EXPECT_TRUE(SameModes(ModesOf(terminal.first()), found));
      ASSERT_TRUE(last_out.MakeRaw(RawFlavour::Keys));  // the holder goes on, as a run would
    }
    last_out.GiveBack();
    EXPECT_TRUE(SameModes(ModesOf(terminal.first()), found));
    EXPECT_FALSE(registry.IsRegistered(terminal.first()));
    EXPECT_FALSE(registry.IsRegistered(terminal.second()));
  }
}

TEST(HeldTerminal, TheFirstHoldersDescriptorMayCloseBeforeTheOtherLetsGo) {
  // A pseudo-terminal line that hangs up closes its descriptor while the console goes on:
  // a signal then gives the settings found first back through the console's descriptor.
  SavedTerminalSettings registry;
  TwiceReached terminal;
  const termios found = ModesOf(terminal.second());
  HeldTerminal line = Take(terminal.second(), registry);
  ASSERT_TRUE(line.MakeRaw(RawFlavour::ModemLine));
  HeldTerminal console = Take(terminal.first(), registry);
  ASSERT_TRUE(console.MakeRaw(RawFlavour::Keys));
  line.GiveBack();
  terminal.again.Close();
  registry.RestoreAll();
  EXPECT_TRUE(SameModes(ModesOf(terminal.first()), found));
}

TEST(HeldTerminals, InputAndOutputOnOneTerminalAreTakenOnce) {
  SavedTerminalSettings registry;
  TwiceReached terminal;
  const termios found = ModesOf(terminal.first());
  {
    HeldTerminals both({terminal.first(), terminal.second()}, registry);
    EXPECT_TRUE(registry.IsRegistered(terminal.first()));
    EXPECT_FALSE(registry.IsRegistered(terminal.second()));
    both.MakeRaw(RawFlavour::Bytes);
    EXPECT_EQ(ModesOf(terminal.second()).c_lflag & static_cast<tcflag_t>(ICANON | ECHO), 0u);
    both.PutBack();
    EXPECT_TRUE(SameModes(ModesOf(terminal.first()), found));
    both.MakeRaw(RawFlavour::Bytes);
  }  // given back at destruction
  EXPECT_TRUE(SameModes(ModesOf(terminal.first()), found));
  EXPECT_FALSE(registry.IsRegistered(terminal.first()));

  // Two terminals are two; a pipe is none.
  Pty other;
  Pipe pipe;
  HeldTerminals two({terminal.first(), other.slave->get()}, registry);
  EXPECT_TRUE(registry.IsRegistered(other.slave->get()));
  EXPECT_TRUE(HeldTerminals({pipe.read_end->get(), pipe.write_end->get()}, registry).Empty());
}

TEST(RawFlavour, WhatEachDoesToTheBytes) {
  struct Case {
    RawFlavour flavour;
    const char* output;  // what the other side reads of "a\n" written raw
    bool clocal;
    bool hupcl;
  };
  for (const Case& c : {Case{RawFlavour::Keys, "a\r\n", false, true}, Case{RawFlavour::Bytes, "a\n", false, true},
                        Case{RawFlavour::ModemLine, "a\n", true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.flavour));
    SavedTerminalSettings registry;
    Pty pty;
    termios found = ModesOf(pty.slave->get());
    found.c_oflag |= OPOST | ONLCR;
    found.c_cflag |= HUPCL;
    found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(tcsetattr(pty.slave->get(), TCSANOW, &found), 0);
    HeldTerminal held = Take(pty.slave->get(), registry);
    ASSERT_TRUE(held.MakeRaw(c.flavour));

    WriteString(pty.slave->get(), "a\n");
    EXPECT_EQ(ReadSoon(pty.master->get(), std::string(c.output).size()), c.output);
    // Ctrl-C, Ctrl-S and Enter reach the reader as the bytes they are, without echo.
    WriteString(pty.master->get(), "\x03\x13\r");
    EXPECT_EQ(ReadSoon(pty.slave->get(), 3), "\x03\x13\r");
    pollfd echoed{pty.master->get(), POLLIN, 0};
    EXPECT_EQ(poll(&echoed, 1, 100), 0);
    const termios raw = ModesOf(pty.slave->get());
    EXPECT_EQ((raw.c_cflag & CLOCAL) != 0, c.clocal);
    EXPECT_EQ((raw.c_cflag & HUPCL) != 0, c.hupcl);
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&found));  // speed and framing as found
    EXPECT_EQ(raw.c_cflag & CSIZE, found.c_cflag & CSIZE);
  }
}

TEST(HeldTerminal, ATerminalFoundAtARateBetweenTheStandardSpeedsGetsItBack) {
  // The settings the C library reads name the speed "other" and no rate: putting back and
  // giving back must set the rate found beside them.
  SavedTerminalSettings registry;
  Pty pty;
  const int fd = pty.slave->get();
  ASSERT_EQ(SetTerminalRate(fd, 14400), 14400u);
  const termios found = ModesOf(fd);
  HeldTerminal held = Take(fd, registry);
  const auto output_rate = [fd] { return ReadTerminalRates(fd).value_or(TerminalRates{}).output; };
  EXPECT_EQ(held.Rate(), 14400u);

  const termios raw = RawForm(found, RawFlavour::ModemLine);
  EXPECT_EQ(held.SetAtRate(raw, 2400), std::optional<uint32_t>(2400));
  const termios at_2400 = ModesOf(fd);
  EXPECT_EQ(cfgetospeed(&at_2400), static_cast<speed_t>(B2400));
  ASSERT_TRUE(held.PutBack());
  EXPECT_EQ(output_rate(), 14400u);
  EXPECT_TRUE(SameModes(ModesOf(fd), found));

  EXPECT_EQ(held.SetAtRate(raw, 28800), std::optional<uint32_t>(28800));
  termios two_stop_bits = raw;
  two_stop_bits.c_cflag |= CSTOPB;
  ASSERT_TRUE(held.SetKeepingRate(two_stop_bits));
  EXPECT_NE(ModesOf(fd).c_cflag & CSTOPB, 0u);
  EXPECT_EQ(output_rate(), 28800u);
  held.GiveBack();
  EXPECT_EQ(output_rate(), 14400u);
  EXPECT_TRUE(SameModes(ModesOf(fd), found));
}

TEST(HeldTerminal, RefusalsChangeNothing) {
  SavedTerminalSettings registry;
  Pipe pipe;
  const auto not_one = HeldTerminal::Take(pipe.read_end->get(), registry);
  ASSERT_TRUE(std::holds_alternative<TerminalRefusal>(not_one));
  EXPECT_EQ(std::get<TerminalRefusal>(not_one).reason, TerminalRefusal::Reason::NotATerminal);
  EXPECT_EQ(std::get<TerminalRefusal>(not_one).error, ENOTTY);
  EXPECT_FALSE(registry.IsRegistered(pipe.read_end->get()));

  std::vector<Pty> ptys(kTerminalSettingsSlots + 1);
  std::vector<HeldTerminal> held;
  for (std::size_t i = 0; i < kTerminalSettingsSlots; ++i) held.push_back(Take(ptys[i].slave->get(), registry));
  const int extra = ptys.back().slave->get();
  const auto no_room = HeldTerminal::Take(extra, registry);
  ASSERT_TRUE(std::holds_alternative<TerminalRefusal>(no_room));
  EXPECT_EQ(std::get<TerminalRefusal>(no_room).reason, TerminalRefusal::Reason::NoRoom);
  EXPECT_FALSE(registry.IsRegistered(extra));

  // Once given back, a holder sets nothing.
  HeldTerminal& first = held.front();
  const int fd = first.fd();
  const termios found = first.Found();
  first.GiveBack();
  EXPECT_FALSE(first.MakeRaw(RawFlavour::Bytes));
  EXPECT_TRUE(SameModes(ModesOf(fd), found));
}

}  // namespace
}  // namespace quorvel::host
