/*
 * Runs the curses console against test terminals, typing raw bytes at one end and comparing the
 * keys, the bytes sent back and the terminal modes at the other. The fixture holds the clock, the
 * waiter, a 25 by 80 terminal and the curses module; a test builds its console on them and mostly
 * puts a LocalConsole on top for the key and screen calls. Modes are noted before a console is
 * built, since building or using it changes them, and compared again once it has been restored,
 * destroyed or ended by a signal. Tests that vary the locale, the signal or the order of output
 * use a fresh terminal for each case, so bytes of one case cannot satisfy the next.
 */
#include "host/console/curses_console.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/console/ending_break_console.h"
#include "host/ending_signals.h"
#include "host/hang_up_signals.h"
#include "host/host_clock.h"
#include "host/signal_dispositions.h"
#include "runtime/console_ops.h"
#include "tests/host/curses_test_module.h"
#include "tests/host/curses_test_terminal.h"

namespace quorvel::host {
namespace {

using host_test::BuiltCursesModule;
using host_test::Fd;
using host_test::Pipe;
using host_test::ReadAvailable;
using host_test::SameModes;
using host_test::TestTerminal;
using host_test::WriteString;

// The escape sequences typed and expected below are those of this terminal type; another type here
// would need other bytes in the tests.
constexpr const char* kTerminalType = "xterm-256color";
// What the terminal type sends to enter and leave full-screen mode.
const std::string kEnterFullScreen = "\x1b[?1049h";
const std::string kLeaveFullScreen = "\x1b[?1049l";

// Builds strings that may hold a zero byte, which a plain literal would end at: Bytes({0, 59}) has
// two bytes, the form F1 arrives in. Values above 127, such as 133 for F11, are cast to the byte
// of that value.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Sets one environment variable for the life of a test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may make the pointer from getenv stale.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer and read again in the destructor, so the name must outlive the object; the
  // callers pass literals.
  const char* name_;
  // Empty when the variable was not set at all, so that the destructor removes it again and does
  // not leave it set to an empty value.
  std::optional<std::string> old_;
};

struct CursesConsoleTest : ::testing::Test {
  // A fatal failure in SetUp keeps the test body from running, so the tests can dereference module
  // without a check of their own.
  void SetUp() override { ASSERT_NE(module, nullptr); }

  // Members are built in this order and destroyed in reverse: the locale is in place before the
  // rest and put back last, and clock must stand before waiter, which is built from it.
  ScopedEnvironment locale{"LC_ALL", "C.UTF-8"};
  HostClock clock;
  PollWaiter waiter{clock};
  TestTerminal terminal{25, 80};
  const QuorvelCursesModule* module = BuiltCursesModule();

  // Input and output are the same terminal here, so neither side counts as redirected; the
  // redirection tests pass a pipe for one of the two.
  host::console::CursesConsoleOptions OnTerminal() const { return {terminal.Slave(), terminal.Slave(), kTerminalType}; }
  // The console on the test's terminal with the ending break on its keys, as the console
  // factory makes it.
  host::console::EndingBreakConsole WithEndingBreak() {
    return host::console::EndingBreakConsole(
        std::make_unique<host::console::CursesConsole>(*module, waiter, clock, OnTerminal()));
  }
};

// Every key the console has for what was typed, as the key poll gives them.
std::vector<std::string> PollAll(rt::LocalConsole& local, const TestTerminal& terminal) {
  std::vector<std::string> keys;
  for (;;) {
    const rt::Text key = local.PollKey();
    if (!key.empty()) {
      keys.push_back(key);
    } else if (!terminal.KeysWaiting()) {
      return keys;
    }
  }
}

struct KeyCase {
  const char* name;
  // A std::string and not a C string, as Ctrl-@ is typed as a single zero byte.
  std::string typed;
  std::vector<std::string> keys;
};

TEST_F(CursesConsoleTest, KeysArriveInThePcForm) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // unsplit, the ESC before "a5" would be read as one escape that is too large for a char.
  const std::vector<KeyCase> cases = {
      // function keys, as the terminal sends them once ncurses switched its keypad mode
      {"F1", "\x1bOP", {Bytes({0, 59})}},
      {"F4", "\x1bOS", {Bytes({0, 62})}},
      {"F5", "\x1b[15~", {Bytes({0, 63})}},
      {"F10", "\x1b[21~", {Bytes({0, 68})}},
      {"F11", "\x1b[23~", {Bytes({0, 133})}},
      {"F12", "\x1b[24~", {Bytes({0, 134})}},
      // cursor and editing keys
      {"Home", "\x1bOH", {Bytes({0, 71})}},
      {"Up", "\x1bOA", {Bytes({0, 72})}},
      {"PgUp", "\x1b[5~", {Bytes({0, 73})}},
      {"Left", "\x1bOD", {Bytes({0, 75})}},
      {"Right", "\x1bOC", {Bytes({0, 77})}},
      {"End", "\x1bOF", {Bytes({0, 79})}},
      {"Down", "\x1bOB", {Bytes({0, 80})}},
      {"PgDn", "\x1b[6~", {Bytes({0, 81})}},
      {"Ins", "\x1b[2~", {Bytes({0, 82})}},
      {"Del", "\x1b[3~", {Bytes({0, 83})}},
      {"Shift-Tab", "\x1b[Z", {Bytes({0, 15})}},
      // characters
      {"digit", "3", {"3"}},
      {"Enter", "\r", {"\r"}},
      {"Backspace as DEL", "\x7f", {"\b"}},
      {"Backspace as Ctrl-H", "\b", {"\b"}},
      {"Ctrl-C", "\x03", {"\x03"}},
      {"Ctrl-A", "\x01", {"\x01"}},
      {"Ctrl-Z", "\x1a", {"\x1a"}},
      {"Esc alone", "\x1b", {"\x1b"}},
      {"Esc twice", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"accented letter", "\xc3\xa9", {"\x82"}},
      {"two keys at once", "12", {"1", "2"}},
      {"Ctrl-@", std::string(1, '\0'), {Bytes({0, 3})}},
      // Alt with a letter
      {"Alt-Q", "\x1bq", {Bytes({0, 16})}},
      {"Alt-M upper case", "\x1bM", {Bytes({0, 50})}},
      {"Alt-O", "\x1bO", {Bytes({0, 24})}},
      {"Alt-A then a digit", "\x1b" "a5", {Bytes({0, 30}), "5"}},
      // keys without a PC form are passed over
      {"unknown control sequence", "\x1b[99x" "5", {"5"}},
      {"Ctrl-Up", "\x1b[1;5A", {}},
      {"Alt-F1", "\x1b[1;3P", {}},
      {"unknown single shift", "\x1bOz" "6", {"6"}},
      {"character outside the PC set", "\xe2\x82\xac", {}},
  };
  // One console serves all the cases, so a byte left over from one would show up as a wrong key in
  // the next.
  host::console::CursesConsole console(*module, waiter, clock, OnTerminal());
  rt::LocalConsole local(console, waiter, clock);
  for (const KeyCase& c : cases) {
    terminal.Type(c.typed);
    EXPECT_EQ(PollAll(local, terminal), c.keys) << "key=" << c.name;
  }
}

TEST_F(CursesConsoleTest, KeyWaitSleepsUntilAKeyComes) {
  host::console::CursesConsole console(*module, waiter, clock, OnTerminal());
  rt::LocalConsole local(console, waiter, clock);
  // The key may be typed before or after the wait begins; the expectations hold either way.
  std::thread typist([this] { terminal.Type("\x1bOP" "7"); });
  // WaitKey gives just the leading zero byte of F1, where the poll gives both bytes. The 7 that
  // comes next shows that the second byte, 59, is not left behind as a key of its own.
  EXPECT_EQ(local.WaitKey(), std::string(1, '\0'));
  EXPECT_EQ(local.WaitKey(), "7");
  typist.join();
}

TEST_F(CursesConsoleTest, KeyWaitEndsWhenTheTerminalHangsUp) {
  host::console::EndingBreakConsole console = WithEndingBreak();
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine("Hit any key");
  terminal.HangUp();
  // With no key to come, the wait must still return, and it returns one zero byte. The poll after
  // it finds nothing, so the ending does not pile up keys.
  EXPECT_EQ(local.WaitKey(), std::string(1, '\0'));
  EXPECT_EQ(local.PollKey(), "");
}

TEST_F(CursesConsoleTest, HangUpSignalEndsTheKeyWaitOnceWhatWasTypedIsTaken) {
  host::console::EndingBreakConsole console = WithEndingBreak();
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine("Hit any key");
  // Typed before the hang-up is signalled, so the first wait must still hand it over and only the
  // second one ends.
  terminal.Type("k");
  SetHangUpSignalledForTest(true);
  EXPECT_EQ(local.WaitKey(), "k");
  EXPECT_EQ(local.WaitKey(), std::string(1, '\0'));
  EXPECT_EQ(console.TakeKey(), std::nullopt);
  // The state set here lies outside the fixture, so it is put back for the tests that follow. The
  // checks above are EXPECTs, which do not return early and skip this.
  SetHangUpSignalledForTest(false);
}

TEST_F(CursesConsoleTest, TerminalIsRawWhileRunningAndGivenBackAsFound) {
  const termios found = terminal.Modes();
  host::console::CursesConsole console(*module, waiter, clock, OnTerminal());
  rt::LocalConsole local(console, waiter, clock);
  local.ScreenLine("Welcome");
  EXPECT_NE(terminal.ReadThrough("Welcome").find(kEnterFullScreen), std::string::npos);
  const termios running = terminal.Modes();
  // With ISIG off Ctrl-C arrives as byte 3 and raises no signal; with ICANON off keys arrive
  // without waiting for Enter.
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u);
  // ICRNL would turn the Enter key's CR into LF, and IXON would hold back Ctrl-S and Ctrl-Q as
  // flow control.
  EXPECT_EQ(running.c_iflag & (ICRNL | IXON), 0u);

  console.Restore();
  EXPECT_NE(terminal.ReadThrough(kLeaveFullScreen).find(kLeaveFullScreen), std::string::npos);
  EXPECT_TRUE(SameModes(terminal.Modes(), found));
}

struct GlyphCase {
  const char* locale;
  std::string expected;
};

TEST_F(CursesConsoleTest, ScreenShowsThePcCharacterSet) {
  const std::vector<GlyphCase> cases = {
      // a Unicode terminal: the glyphs themselves
      {"C.UTF-8", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x98\xba \xc3\xa9"},  // ╔═╗ ☺ é
      // a terminal without them: its line-drawing set, and '?' for the rest
      {"C", "lqk\x1b(B ? ?"},
  };
  for (const GlyphCase& c : cases) {
    // Declared before the console so that it is built under this locale, and destroyed after it,
    // which brings back the fixture's C.UTF-8.
    ScopedEnvironment locale_for_case("LC_ALL", c.locale);
    TestTerminal shown(25, 80);
    host::console::CursesConsole console(*module, waiter, clock, {shown.Slave(), shown.Slave(), kTerminalType});
    rt::LocalConsole local(console, waiter, clock);
    local.ScreenLine("\xc9\xcd\xbb \x01 \x82 END");
    EXPECT_NE(shown.ReadThrough("END").find(c.expected), std::string::npos) << "locale=" << c.locale;
  }
}

TEST_F(CursesConsoleTest, SmallTerminalShowsWhatFitsAndResizeRepaints) {
  terminal.SetSize(10, 40);
  host::console::CursesConsole console(*module, waiter, clock, OnTerminal());
  rt::LocalConsole local(console, waiter, clock);
  // The cursor on row 24, beyond the terminal's last row, while the print region scrolls.
  for (int line = 1; line <= 30; ++line) local.ScreenLine("line " + std::to_string(line));
  local.ClearScreen();
  // Exactly 80 columns: 40 + 39 + 1. A terminal 40 wide can show the a's alone, so any b in the
  // output would mean the row was not cut.
  local.ScreenLine(std::string(40, 'a') + std::string(39, 'b') + "Z");
  local.ScreenLine("EOT");
  EXPECT_EQ(terminal.ReadThrough("EOT").find('b'), std::string::npos);

  terminal.SetSize(30, 100);
  // The console's handler, as the program's signal plan installs it, for this test only.
  struct sigaction found {};
  // Reads the present handler without changing it, so that it can be put back below.
  sigaction(SIGWINCH, nullptr, &found);
  host::CatchSignal(SIGWINCH, host::console::NoteWindowResize, host::Interrupted::Restarts);
  // raise returns after the handler has run in this thread, so the old handler can be restored
  // straight away.
  raise(SIGWINCH);
  sigaction(SIGWINCH, &found, nullptr);
  // A resize must not look like a key. No other console call stands between the signal and the
  // read below, so the repaint has to be out by the end of this one.
  EXPECT_EQ(console.TakeKey(), std::nullopt);
  EXPECT_NE(terminal.ReadThrough("bbbZ").find("bbbZ"), std::string::npos);
}

TEST_F(CursesConsoleTest, RedirectedOutputTakesLinesWhileKeysComeFromTheTerminal) {
  const termios found = terminal.Modes();
  Pipe output;
  {
    // The inner block destroys the console before the pipe and the modes are checked.
    host::console::CursesConsole console(*module, waiter, clock,
                                         {terminal.Slave(), output.write_end->get(), kTerminalType});
    EXPECT_TRUE(console.OutputRedirected());
    EXPECT_FALSE(console.InputRedirected());
    rt::LocalConsole local(console, waiter, clock);
    local.ClearScreen();
    local.ScreenLine("Welcome");
    terminal.Type("\x1bOP" "4");
    EXPECT_EQ(PollAll(local, terminal), (std::vector<std::string>{Bytes({0, 59}), "4"}));
    EXPECT_EQ(terminal.Modes().c_lflag & (ECHO | ICANON), 0u);
  }
  // An exact match: neither the ClearScreen nor any escape sequence may reach the redirected
  // output.
  EXPECT_EQ(ReadAvailable(output.read_end->get()), "Welcome\r\n");
  EXPECT_TRUE(SameModes(terminal.Modes(), found));
}

TEST_F(CursesConsoleTest, RedirectedInputGivesBytesWhileTheScreenIsShown) {
  const termios found = terminal.Modes();
  Pipe input;
  WriteString(input.write_end->get(), "7");
  // Closed at once, so the reader meets the end of input right after the 7. The later poll then
  // gives an empty string, and the wait returns a zero byte and does not sleep for good.
  input.write_end->Close();
  {
    host::console::CursesConsole console(*module, waiter, clock,
                                         {input.read_end->get(), terminal.Slave(), kTerminalType});
    EXPECT_TRUE(console.InputRedirected());
    EXPECT_FALSE(console.OutputRedirected());
    rt::LocalConsole local(console, waiter, clock);
    local.ScreenLine("Welcome");
    EXPECT_NE(terminal.ReadThrough("Welcome").find(kEnterFullScreen), std::string::npos);
    EXPECT_EQ(terminal.Modes().c_lflag & ECHO, 0u);
    EXPECT_EQ(local.PollKey(), "7");
    EXPECT_EQ(local.PollKey(), "");
    EXPECT_EQ(local.WaitKey(), std::string(1, '\0'));
  }
  EXPECT_TRUE(SameModes(terminal.Modes(), found));
}

TEST_F(CursesConsoleTest, StandardOutputStaysOnTheNormalScreen) {
  const std::string report = "\r\nIllegal function call in line No line number\r\n";
  for (const bool screen_shown_first : {false, true}) {
    TestTerminal shown(25, 80);
    host::console::CursesConsole console(*module, waiter, clock, {shown.Slave(), shown.Slave(), kTerminalType});
    if (screen_shown_first) {
      rt::LocalConsole(console, waiter, clock).ScreenLine("menu");
      // Takes the full-screen output up to the menu line off the terminal, so that what is read
      // later starts after it.
      shown.ReadThrough("menu");
    }
    console.WriteStandardOutput(report);
    // The report opens with a line end, which moves it down one row from the cursor: from row 1 to
    // 2 on an untouched screen, from row 2 to 3 after the menu line.
    EXPECT_EQ(console.Screen().RowText(screen_shown_first ? 3 : 2), "Illegal function call in line No line number");
    console.Restore();
    // The terminal's own output processing (CR LF for LF, as found) applies to it.
    const std::string sent = shown.ReadThrough("line number\r\r\n");
    // The last leave sequence must come before the last copy of the report; text sent earlier
    // would vanish with the full-screen display.
    const std::size_t left = sent.rfind(kLeaveFullScreen);
    const std::size_t shown_after = sent.rfind("Illegal function call in line No line number");
    EXPECT_NE(shown_after, std::string::npos) << "shown first=" << screen_shown_first;
    if (screen_shown_first) {
      EXPECT_LT(left, shown_after);
      // The whole final screen stays, the rows before the report too.
      EXPECT_LT(left, sent.rfind("menu\r\r\n")) << sent;
    } else {
      // Nothing went to the screen before: the terminal never left its normal screen.
      EXPECT_EQ(sent, "\r\r\nIllegal function call in line No line number\r\r\n");
    }
  }
}

TEST_F(CursesConsoleTest, EndingSignalGivesTheTerminalBackAndEndsTheProcess) {
  // (Not the fault signals here: the sanitizers' own handlers take those in their builds.)
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
    TestTerminal shown(25, 80);
    const termios found = shown.Modes();
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      // SIGQUIT and SIGABRT dump core by default; a limit of zero keeps the child from leaving
      // core files.
      setrlimit(RLIMIT_CORE, &no_core);
      InstallEndingSignals();  // as the program's signal plan does, before the console
      host::console::CursesConsole console(*module, waiter, clock, {shown.Slave(), shown.Slave(), kTerminalType});
      rt::LocalConsole(console, waiter, clock).ScreenLine("READY");
      raise(signal_number);
      _exit(0);  // not reached: the signal ends the process
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die of the signal itself; an ordinary exit, even with a failure code, does
    // not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "signal=" << signal_number;
    // The parent holds the terminal too, so it can read the child's output and the modes it left
    // after the child is gone.
    const std::string sent = shown.ReadThrough(kLeaveFullScreen);
    EXPECT_NE(sent.find("READY"), std::string::npos) << "signal=" << signal_number;
    EXPECT_NE(sent.find(kLeaveFullScreen), std::string::npos) << "signal=" << signal_number;
    EXPECT_TRUE(SameModes(shown.Modes(), found)) << "signal=" << signal_number;
  }
}

}  // namespace
}  // namespace quorvel::host
