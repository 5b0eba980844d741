// The registry of saved terminal settings, each test with a registry of its own over
// pseudo-terminals: what RestoreAll sets, holders of one descriptor and of one terminal
// through two, a full registry, and the bytes that leave full-screen mode.
#include "host/saved_terminal_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/host/host_fds.h"

namespace quorvel::host {
namespace {

using host_test::Fd;
using host_test::Pty;
using host_test::ReadAvailable;
using host_test::SameModes;

termios ModesOf(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

// `modes` with echo and line editing off, as an owner sets a terminal it takes over.
termios Changed(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  return modes;
}

void Set(int fd, const termios& modes) { ASSERT_EQ(tcsetattr(fd, TCSANOW, &modes), 0); }

TEST(SavedTerminalSettings, RestoreAllGivesEachTerminalTheSettingsFound) {
  SavedTerminalSettings registry;
  Pty first;
  Pty second;
  const termios first_found = ModesOf(first.slave->get());
  const termios second_found = ModesOf(second.slave->get());
  ASSERT_TRUE(registry.Register(first.slave->get(), first_found));
  ASSERT_TRUE(registry.Register(second.slave->get(), second_found));
  Set(first.slave->get(), Changed(first_found));
  Set(second.slave->get(), Changed(second_found));

  registry.RestoreAll();
  EXPECT_TRUE(SameModes(ModesOf(first.slave->get()), first_found));
  EXPECT_TRUE(SameModes(ModesOf(second.slave->get()), second_found));
  // The slots stay: a second signal, or the owners' own give-back, finds them still.
  EXPECT_TRUE(registry.IsRegistered(first.slave->get()));
  EXPECT_TRUE(registry.IsRegistered(second.slave->get()));
}

TEST(SavedTerminalSettings, EachOwnerOfADescriptorKeepsTheFirstSettingsUntilTheLastForgets) {
  SavedTerminalSettings registry;
  Pty pty;
  const int fd = pty.slave->get();
  const termios found = ModesOf(fd);
  ASSERT_TRUE(registry.Register(fd, found));
  Set(fd, Changed(found));
  // A second owner finds the first one's settings; the registry keeps those found first.
  ASSERT_TRUE(registry.Register(fd, ModesOf(fd)));
  registry.RestoreAll();
  EXPECT_TRUE(SameModes(ModesOf(fd), found));

  registry.Forget(fd);
  EXPECT_TRUE(registry.IsRegistered(fd));
  registry.Forget(fd);
  EXPECT_FALSE(registry.IsRegistered(fd));
  registry.Forget(fd);  // nothing left to forget: nothing happens
  // Forgotten: the terminal is no longer the registry's, whatever is set on it.
  Set(fd, Changed(found));
  registry.RestoreAll();
  EXPECT_FALSE(SameModes(ModesOf(fd), found));
}

TEST(SavedTerminalSettings, DescriptorsOfOneTerminalShareItsSlotAndItsFirstSettings) {
  // Two descriptors of one terminal: the first found it as it was, the second as the first
  // holder left it. They are one slot, which keeps the first one's settings after the first
  // holder has gone; only the last holder is told to set them.
  SavedTerminalSettings registry;
  Pty other;
  Pty pty;
  Fd second_fd(open(ttyname(pty.slave->get()), O_RDWR | O_NOCTTY));
  ASSERT_GE(second_fd.get(), 0);
  const termios found = ModesOf(pty.slave->get());
  ASSERT_TRUE(registry.Register(other.slave->get(), ModesOf(other.slave->get())));
  ASSERT_TRUE(registry.Register(pty.slave->get(), found));
  Set(pty.slave->get(), Changed(found));
  ASSERT_TRUE(registry.Register(second_fd.get(), ModesOf(second_fd.get())));
  EXPECT_FALSE(registry.LastHoldersSettings(pty.slave->get()).has_value());
  EXPECT_FALSE(registry.LastHoldersSettings(second_fd.get()).has_value());

  registry.Forget(pty.slave->get());
  const std::optional<FoundSettings> last = registry.LastHoldersSettings(second_fd.get());
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(SameModes(last->modes, found));
  // The first descriptor closed: a signal's give-back reaches the terminal through the other.
  Set(second_fd.get(), Changed(found));
  registry.RestoreAll();
  EXPECT_TRUE(SameModes(ModesOf(second_fd.get()), found));
  // One slot each: the other terminal kept its own.
  EXPECT_TRUE(registry.IsRegistered(other.slave->get()));
  registry.Forget(second_fd.get());
  EXPECT_FALSE(registry.IsRegistered(second_fd.get()));
}

TEST(SavedTerminalSettings, FullRegistryRefusesAndChangesNothing) {
  SavedTerminalSettings registry;
  std::vector<Pty> ptys(kTerminalSettingsSlots + 1);
  for (std::size_t i = 0; i < kTerminalSettingsSlots; ++i) {
    ASSERT_TRUE(registry.Register(ptys[i].slave->get(), ModesOf(ptys[i].slave->get()))) << "slot " << i;
  }
  const int extra = ptys.back().slave->get();
  const termios found = ModesOf(extra);
  EXPECT_FALSE(registry.Register(extra, found));
  EXPECT_FALSE(registry.IsRegistered(extra));
  Set(extra, Changed(found));
  registry.RestoreAll();
  EXPECT_FALSE(SameModes(ModesOf(extra), found));
  // One more holder of a registered terminal needs no slot, up to the holders it has room for.
  for (std::size_t holders = 1; holders < kHoldersPerTerminal; ++holders) {
    EXPECT_TRUE(registry.Register(ptys.front().slave->get(), found)) << "holder " << holders;
  }
  EXPECT_FALSE(registry.Register(ptys.front().slave->get(), found));
  // Freed slots take new registrations again.
  registry.Forget(ptys[3].slave->get());
  EXPECT_TRUE(registry.Register(extra, found));
  // No descriptor, or one that is not open.
  EXPECT_FALSE(SavedTerminalSettings().Register(-1, found));
  EXPECT_FALSE(SavedTerminalSettings().Register(1000, found));
}

TEST(SavedTerminalSettings, LeaveBytesGoOutBeforeTheSettingsAreSet) {
  SavedTerminalSettings registry;
  Pty pty;
  const int fd = pty.slave->get();
  termios found = ModesOf(fd);
  found.c_oflag |= OPOST | ONLCR;
  Set(fd, found);
  ASSERT_TRUE(registry.Register(fd, found));
  termios running = found;
  running.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  Set(fd, running);

  // Written while the running settings still apply: the line end is not made CR LF.
  ASSERT_TRUE(registry.SetLeave(fd, "left\n"));
  EXPECT_FALSE(registry.SetLeave(fd, std::string(kMaxLeaveBytes + 1, 'x')));  // kept as they were
  registry.RestoreAll();
  EXPECT_EQ(ReadAvailable(pty.master->get()), "left\n");
  EXPECT_TRUE(SameModes(ModesOf(fd), found));

  // Replaced, then cleared.
  ASSERT_TRUE(registry.SetLeave(fd, "again"));
  registry.RestoreAll();
  EXPECT_EQ(ReadAvailable(pty.master->get()), "again");
  ASSERT_TRUE(registry.SetLeave(-1, {}));
  registry.RestoreAll();
  EXPECT_EQ(ReadAvailable(pty.master->get()), "");
}

}  // namespace
}  // namespace quorvel::host
