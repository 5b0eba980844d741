// The node runner's lookup of a hand-off target in the sysop's hand-off directory: the
// case of a to z ignored, and only executable files taken, so an entry that cannot be run
// never hides one that can; and never one another user may change, nor from a directory
// another user may change.
#include "app/node/hand_off_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/temp_directory.h"

namespace quorvel::app::node {
namespace {

using test_support::TempDirectory;

constexpr mode_t kRunnable = 0755;
constexpr mode_t kNotRunnable = 0644;

struct Entry {
  std::string name;
  mode_t mode;  // 0: a directory
};

void Lay(const TempDirectory& directory, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (entry.mode == 0) {
      directory.MakeDirectory(entry.name);
      continue;
    }
    directory.Write(entry.name, "#!/bin/sh\n");
    chmod((directory / entry.name).c_str(), entry.mode);
  }
}

TEST(FindHandOffTarget, TakesOnlyExecutableFilesIgnoringCase) {
  struct Case {
    std::vector<Entry> entries;
    std::string target;
    std::string found;  // the entry's name
  };
  const Case cases[] = {
      {{{"sister", kRunnable}}, "SISTER", "sister"},
      // The exact spelling wins among the runnable ones, else the byte-wise smallest.
      {{{"Sister", kRunnable}, {"SISTER", kRunnable}, {"sister", kRunnable}}, "SISTER", "SISTER"},
      {{{"sister", kRunnable}, {"Sister", kRunnable}}, "SISTER", "Sister"},
      // What cannot be run hides nothing, even spelled exactly or sorted first.
      {{{"Gx", kNotRunnable}, {"gX", kRunnable}}, "GX", "gX"},
      {{{"GX", kNotRunnable}, {"gx", kRunnable}}, "GX", "gx"},
      {{{"GX", 0}, {"gx", kRunnable}}, "GX", "gx"},
  };
  for (const Case& c : cases) {
    const TempDirectory handoff;
    Lay(handoff, c.entries);
    const auto found = FindHandOffTarget(handoff.Path().string(), c.target);
    ASSERT_TRUE(std::holds_alternative<std::string>(found)) << "found=" << c.found;
    EXPECT_EQ(std::get<std::string>(found), (handoff / c.found).string());
  }
}

TEST(FindHandOffTarget, SaysWhyNoTargetIsTaken) {
  struct Case {
    std::vector<Entry> entries;
    std::string target;
    std::string reason;  // after the directory's name is put for DIR
  };
  const Case cases[] = {
      {{{"sister", kRunnable}}, "GAMES", "no hand-off target \"GAMES\" in DIR"},
      {{{"Games", kNotRunnable}, {"games", 0}}, "GAMES", "the hand-off target \"DIR/Games\" is not an executable file"},
      // A name from the hand-off line reaches the log with its control bytes as \xHH.
      {{}, "GA\x1b[2JMES", "no hand-off target \"GA\\x1B[2JMES\" in DIR"},
  };
  for (const Case& c : cases) {
    const TempDirectory handoff;
    Lay(handoff, c.entries);
    const auto found = FindHandOffTarget(handoff.Path().string(), c.target);
    ASSERT_TRUE(std::holds_alternative<TargetNotFound>(found)) << "reason=" << c.reason;
    std::string reason = c.reason;
    reason.replace(reason.find("DIR"), 3, handoff.Path().string());
    EXPECT_EQ(std::get<TargetNotFound>(found).reason, reason);
  }
}

TEST(FindHandOffTarget, RefusesWhatOthersMayWrite) {
  struct Case {
    mode_t directory;
    std::vector<Entry> entries;
    std::string reason;  // after the directory's name is put for DIR
  };
  const Case cases[] = {
      {0775, {{"sister", kRunnable}},
       "the hand-off directory DIR is writable by its group (uid 0, mode 0775): no target in it is run"},
      {01777, {{"sister", kRunnable}},
       "the hand-off directory DIR is writable by its group and others (uid 0, mode 1777): no target in it is run"},
      {0755, {{"sister", 0757}},
       "the hand-off target \"DIR/sister\" is writable by others (uid 0, mode 0757): not run"},
      // One that cannot be trusted is not passed over for another spelling: the sysop hears
      // of it.
      {0755, {{"SISTER", 0775}, {"sister", kRunnable}},
       "the hand-off target \"DIR/SISTER\" is writable by its group (uid 0, mode 0775): not run"},
  };
  for (const Case& c : cases) {
    const TempDirectory handoff;
    Lay(handoff, c.entries);
    chmod(handoff.Path().c_str(), c.directory);
    std::string reason = c.reason;
    reason.replace(reason.find("DIR"), 3, handoff.Path().string());
    reason.replace(reason.find("uid 0"), 5, "uid " + std::to_string(geteuid()));
    const auto found = FindHandOffTarget(handoff.Path().string(), "SISTER");
    ASSERT_TRUE(std::holds_alternative<TargetNotFound>(found)) << reason;
    EXPECT_EQ(std::get<TargetNotFound>(found).reason, reason);
    EXPECT_EQ(std::get<TargetNotFound>(found).kind, TargetNotFound::Kind::Refused);
    const bool directory_refused = (c.directory & 022) != 0;
    EXPECT_EQ(RefusedHandOffDirectory(handoff.Path().string()).has_value(), directory_refused) << reason;
  }
}

TEST(FindHandOffTarget, LooksAtTheFileALinkLeadsTo) {
  // A link in the sysop's directory is the sysop's; the file it leads to is what runs.
  const TempDirectory handoff;
  const TempDirectory elsewhere;
  elsewhere.Write("tool", "#!/bin/sh\n");
  chmod((elsewhere / "tool").c_str(), 0777);
  ASSERT_EQ(symlink((elsewhere / "tool").c_str(), (handoff / "sister").c_str()), 0);
  const auto refused = FindHandOffTarget(handoff.Path().string(), "SISTER");
  ASSERT_TRUE(std::holds_alternative<TargetNotFound>(refused));
  EXPECT_NE(std::get<TargetNotFound>(refused).reason.find("is writable by its group and others"), std::string::npos);
  chmod((elsewhere / "tool").c_str(), kRunnable);
  const auto found = FindHandOffTarget(handoff.Path().string(), "SISTER");
  ASSERT_TRUE(std::holds_alternative<std::string>(found));
  EXPECT_EQ(std::get<std::string>(found), (handoff / "sister").string());
}

}  // namespace
}  // namespace quorvel::app::node
