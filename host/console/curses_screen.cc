#include "host/console/curses_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

// Only the functions, not ncurses' same-named macros (erase, clear, move, ...), which would
// rewrite ordinary member calls of the standard library.
#define NCURSES_NOMACROS
#include <curses.h>
// Declares the terminal database calls; it also defines every capability name (lines,
// columns, ...) as a macro, so no name here may be one.
#include <term.h>

namespace quorvel::host::console {

namespace {

// How long ncurses waits after an ESC for the rest of a key's sequence, unless the sysop's
// ESCDELAY says otherwise. Terminals send a whole sequence at once, but a remote terminal's
// may arrive in pieces; a much longer wait would hold the door up on every Esc key.
constexpr int kEscapeDelayMillis = 100;
constexpr const char* kEscapeDelaySetting = "ESCDELAY";
constexpr wchar_t kUnshowable = L'?';
constexpr int kGlyphCount = QUORVEL_CURSES_GLYPH_COUNT;
constexpr int kSingleColumn = 1;

constexpr const char* kNullDevice = "/dev/null";

// The capabilities that take a terminal out of full-screen mode, in the order they are sent.
constexpr std::array<const char*, 4> kLeaveCapabilities{"sgr0", "cnorm", "rmkx", "rmcup"};

// ncurses' own spelling of "the process's TERM".
const char* TerminalTypeOrNull(const char* terminal_type) {
  return terminal_type != nullptr && *terminal_type != '\0' ? terminal_type : nullptr;
}

bool IsString(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

FILE* OpenStream(int fd, const char* mode) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) close(copy);
  return stream;
}

// tputs(3) hands each byte to a plain function; this is where LeaveBytes collects them.
std::string* g_collected = nullptr;
int CollectByte(int byte) {
  if (g_collected != nullptr) g_collected->push_back(static_cast<char>(byte));
  return byte;
}

}  // namespace

struct CursesScreen::Session {
  SCREEN* screen = nullptr;
  FILE* output = nullptr;
  FILE* input = nullptr;
  int output_fd = -1;
  bool keyboard = false;
  std::array<cchar_t, kGlyphCount> glyphs{};
  // One row of cells as Draw hands it to ncurses, kept between draws.
  std::vector<cchar_t> line;

  void MakeCurrent() const { set_term(screen); }

  // The cell ncurses shows for each byte: the glyph itself where the locale's character
  // set has it, else the terminal's line-drawing character nearest to it, else '?'.
  void BuildGlyphs(const PcGlyphs& table) {
    for (int byte = 0; byte < kGlyphCount; ++byte) {
      const char32_t code_point = table.CodePoint(static_cast<uint8_t>(byte));
      const auto wide = static_cast<wchar_t>(code_point);
      cchar_t& cell = glyphs[static_cast<size_t>(byte)];
      if (wcwidth(wide) == kSingleColumn) {
        const wchar_t text[2] = {wide, L'\0'};
        setcchar(&cell, text, A_NORMAL, 0, nullptr);
      } else if (const std::optional<char> letter = PcGlyphs::LineDrawingLetter(code_point)) {
        cell = *NCURSES_WACS(*letter);
      } else {
        const wchar_t text[2] = {kUnshowable, L'\0'};
        setcchar(&cell, text, A_NORMAL, 0, nullptr);
      }
    }
  }
};

CursesScreen::CursesScreen(std::unique_ptr<Session> session) : session_(std::move(session)) {}

CursesScreen::~CursesScreen() { End(); }

std::unique_ptr<CursesScreen> CursesScreen::Start(int output_fd, int input_fd, const char* terminal_type,
                                                  const PcGlyphs& glyphs) {
  auto session = std::make_unique<Session>();
  session->output_fd = output_fd;
  session->keyboard = input_fd >= 0;
  session->output = OpenStream(output_fd, "w");
  // Without a keyboard ncurses still wants an input stream; it is never read.
  session->input = session->keyboard ? OpenStream(input_fd, "r") : std::fopen(kNullDevice, "re");
  if (session->output != nullptr && session->input != nullptr) {
    session->screen = newterm(TerminalTypeOrNull(terminal_type), session->output, session->input);
  }
  if (session->screen == nullptr) {
    if (session->output != nullptr) std::fclose(session->output);
    if (session->input != nullptr) std::fclose(session->input);
    return nullptr;
  }
  session->MakeCurrent();
  if (std::getenv(kEscapeDelaySetting) == nullptr) set_escdelay(kEscapeDelayMillis);
  raw();
  noecho();
  nonl();  // Enter stays CR, as the PC gives it
  intrflush(stdscr, FALSE);
  // Never stop drawing to look for typed keys: with no keyboard the input is /dev/null,
  // which always looks readable.
  typeahead(-1);
  nodelay(stdscr, TRUE);
  keypad(stdscr, session->keyboard ? TRUE : FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  session->BuildGlyphs(glyphs);
  return std::unique_ptr<CursesScreen>(new CursesScreen(std::move(session)));
}

bool CursesScreen::CanDrive(int fd, const char* terminal_type) {
  TERMINAL* const before = cur_term;
  int status = 0;
  if (setupterm(TerminalTypeOrNull(terminal_type), fd, &status) != OK) {
    set_curterm(before);
    return false;
  }
  const bool addressable = IsString(tigetstr("cup"));
  TERMINAL* const probe = cur_term;
  set_curterm(before);
  del_curterm(probe);
  return addressable;
}

void CursesScreen::End() {
  if (session_ == nullptr || session_->screen == nullptr) return;
  session_->MakeCurrent();
  endwin();
  delscreen(session_->screen);
  session_->screen = nullptr;
  std::fclose(session_->output);
  std::fclose(session_->input);
  session_->output = session_->input = nullptr;
}

std::string CursesScreen::LeaveBytes() const {
  std::string bytes;
  if (session_->screen == nullptr) return bytes;
  session_->MakeCurrent();
  g_collected = &bytes;
  for (const char* name : kLeaveCapabilities) {
    if (!session_->keyboard && std::string_view(name) == "rmkx") continue;
    const char* capability = tigetstr(name);
    if (IsString(capability)) tputs(capability, 1, CollectByte);
  }
  g_collected = nullptr;
  return bytes;
}

void CursesScreen::Draw(const QuorvelCursesFrame& frame, bool everything) {
  if (session_->screen == nullptr || frame.cells == nullptr) return;
  session_->MakeCurrent();
  const int shown_rows = std::min(LINES, frame.row_count);
  const int shown_columns = std::min(COLS, frame.column_count);
  if (shown_rows <= 0 || shown_columns <= 0) return;
  if (everything) clearok(curscr, TRUE);
  std::vector<cchar_t>& line = session_->line;
  line.resize(static_cast<size_t>(shown_columns));
  for (int row = 0; row < shown_rows; ++row) {
    const uint8_t* const cells = frame.cells + static_cast<ptrdiff_t>(row) * frame.column_count;
    for (int column = 0; column < shown_columns; ++column) {
      line[static_cast<size_t>(column)] = session_->glyphs[cells[column]];
    }
    // Copies the cells as they are: no wrapping, no control characters acted on, and the
    // cursor stays put, so even the bottom-right cell is safe.
    mvwadd_wchnstr(stdscr, row, 0, line.data(), shown_columns);
  }
  wmove(stdscr, std::clamp(frame.cursor_row, 1, shown_rows) - 1, std::clamp(frame.cursor_column, 1, shown_columns) - 1);
  wrefresh(stdscr);
}

bool CursesScreen::FollowWindowSize() {
  if (session_->screen == nullptr) return false;
  session_->MakeCurrent();
  winsize size{};
  if (ioctl(session_->output_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  if (size.ws_row == LINES && size.ws_col == COLS) return false;
  resize_term(size.ws_row, size.ws_col);
  return true;
}

CursesRead CursesScreen::ReadKey() {
  if (session_->screen == nullptr || !session_->keyboard) return CursesRead::OfNothing();
  session_->MakeCurrent();
  wint_t got = 0;
  switch (wget_wch(stdscr, &got)) {
    case OK:
      return CursesRead::OfCharacter(static_cast<char32_t>(got));
    case KEY_CODE_YES:
      return CursesRead::OfKeyCode(static_cast<int>(got));
    default:
      return CursesRead::OfNothing();
  }
}

}  // namespace quorvel::host::console
