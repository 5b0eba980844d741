// The curses module's boundary: the built module taken through the program's loader and
// driven by its table alone, and the modules the loader must refuse.
#include "host/console/curses_module.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "host/console/cp437.h"
#include "host/console/curses_module_loader.h"
#include "tests/host/curses_test_module.h"
#include "tests/host/curses_test_terminal.h"

// The boundary's key is a C type of the global namespace, where the comparisons that
// std::vector and the test's messages look for must be.
static bool operator==(const QuorvelCursesKey& a, const QuorvelCursesKey& b) {
  return a.kind == b.kind && a.value == b.value;
}

static std::ostream& operator<<(std::ostream& out, const QuorvelCursesKey& key) {
  return out << "{kind " << key.kind << ", value " << key.value << "}";
}

namespace quorvel::host {
namespace {

using host_test::BuiltCursesModule;
using host_test::TestTerminal;

constexpr const char* kTerminalType = "xterm-256color";

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string all{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return all.find(path) != std::string::npos;
}

TEST(CursesModuleTest, BuiltModuleIsOfTheProgramsInterface) {
  const QuorvelCursesModule* const module = BuiltCursesModule();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->version, QUORVEL_CURSES_MODULE_VERSION);
  EXPECT_EQ(module->size, sizeof(QuorvelCursesModule));
  EXPECT_TRUE(Mapped(QUORVEL_TEST_CURSES_MODULE));
}

TEST(CursesModuleTest, KnowsTheTerminalsItCanDrive) {
  const QuorvelCursesModule* const module = BuiltCursesModule();
  ASSERT_NE(module, nullptr);
  TestTerminal terminal(25, 80);
  struct Case {
    const char* terminal_type;
    int drives;
  };
  const Case cases[] = {
      {kTerminalType, 1},
      {"vt100", 1},
      // no cursor addressing
      {"dumb", 0},
      // not in the terminal database
      {"no-such-terminal", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(module->can_drive(terminal.Slave(), c.terminal_type), c.drives) << "TERM=" << c.terminal_type;
  }
  // Asking wrote nothing to the terminal.
  EXPECT_FALSE(terminal.OutputWaiting());
}

struct CursesSessionTest : ::testing::Test {
  void SetUp() override {
    // Typed characters come as the locale's: a UTF-8 terminal's, as the curses console sets.
    found_locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ASSERT_NE(module, nullptr);
    session = module->start(terminal.Slave(), terminal.Slave(), kTerminalType, host::console::kCp437CodePoints.data());
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) module->end(session);
    std::setlocale(LC_CTYPE, found_locale.c_str());
  }

  // Every key the session has for what was typed, read with room for `room` at a time.
  std::vector<QuorvelCursesKey> ReadAll(std::size_t room) {
    std::vector<QuorvelCursesKey> keys;
    std::vector<QuorvelCursesKey> read(room);
    for (;;) {
      const std::size_t count = module->read_keys(session, read.data(), room);
      EXPECT_LE(count, room);
      if (count == 0 && !terminal.KeysWaiting()) return keys;
      keys.insert(keys.end(), read.begin(), read.begin() + static_cast<std::ptrdiff_t>(count));
    }
  }

  TestTerminal terminal{25, 80};
  const QuorvelCursesModule* module = BuiltCursesModule();
  QuorvelCursesSession* session = nullptr;
  std::string found_locale;
};

TEST_F(CursesSessionTest, DrawsAFrameOfThePcSetAndLeavesFullScreen) {
  std::vector<uint8_t> cells(2 * 10, ' ');
  const std::string first = "\xc9\xcd\xbb END";  // ╔═╗ in the PC set
  std::copy(first.begin(), first.end(), cells.begin());
  const QuorvelCursesFrame frame{cells.data(), 2, 10, 2, 1};
  EXPECT_EQ(module->draw(session, &frame, 1), 1);
  const std::string sent = terminal.ReadThrough("END");
  EXPECT_NE(sent.find("\x1b[?1049h"), std::string::npos) << sent;

  char leave[256] = {};
  const std::size_t length = module->leave_bytes(session, leave, sizeof leave);
  EXPECT_NE(std::string(leave, length).find("\x1b[?1049l"), std::string::npos);
  // Bytes beyond the room are dropped, never written past it.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(module->leave_bytes(session, small, 2), 2u);
  EXPECT_EQ(small[2], 'x');
}

TEST_F(CursesSessionTest, KeysComeInThePcFormAndInOrderWhateverTheRoom) {
  // F1, é (the PC set's byte 130), an unknown sequence, Esc and then 7 (two keys out of
  // one read), Esc alone.
  const std::string typed = "\x1bOP" "\xc3\xa9" "\x1b[99x" "\x1b" "7" "\x1b";
  const std::vector<QuorvelCursesKey> expected = {
      {QUORVEL_CURSES_KEY_NO_CHARACTER, 59},
      {QUORVEL_CURSES_KEY_CHARACTER, 0x82},
      {QUORVEL_CURSES_KEY_UNMAPPED, 0},
      {QUORVEL_CURSES_KEY_CHARACTER, 0x1b},
      {QUORVEL_CURSES_KEY_CHARACTER, '7'},
      {QUORVEL_CURSES_KEY_CHARACTER, 0x1b},
  };
  for (const std::size_t room : {std::size_t{64}, std::size_t{2}, std::size_t{1}}) {
    terminal.Type(typed);
    EXPECT_EQ(ReadAll(room), expected) << "room=" << room;
  }
}

TEST(CursesModuleLoaderTest, RefusesModulesOfAnotherInterface) {
  struct Case {
    const char* path;
    std::string why;
  };
  const Case cases[] = {
      {QUORVEL_TEST_CURSES_OTHER_VERSION, "is built for interface version " +
                                              std::to_string(QUORVEL_CURSES_MODULE_VERSION + 1)},
      {QUORVEL_TEST_CURSES_OTHER_SIZE,
       "(a table of " + std::to_string(sizeof(QuorvelCursesModule) + sizeof(void*)) + " bytes)"},
      {QUORVEL_TEST_CURSES_NO_ENTRY, "has no entry " QUORVEL_CURSES_MODULE_ENTRY},
      {"/nonexistent/quorvel-curses.so", "/nonexistent/quorvel-curses.so"},
  };
  for (const Case& c : cases) {
    const host::console::CursesModuleOrWhy loaded = host::console::LoadCursesModuleFrom(c.path);
    const auto* const why = std::get_if<std::string>(&loaded);
    ASSERT_NE(why, nullptr) << "module=" << c.path;
    EXPECT_NE(why->find(c.why), std::string::npos) << "module=" << c.path << " why=" << *why;
    EXPECT_EQ(why->find('\n'), std::string::npos) << "module=" << c.path;
    // Refused and closed again: nothing of it stays in the process.
    EXPECT_FALSE(Mapped(c.path)) << "module=" << c.path;
  }
}

}  // namespace
}  // namespace quorvel::host
