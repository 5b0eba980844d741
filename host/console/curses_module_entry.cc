// The curses module's side of its boundary with the program (curses_module.h): the table
// of functions, each a C function over plain data that keeps every C++ failure inside, and
// the one exported symbol that gives the table. Everything else in the module is hidden.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/console/curses_glyphs.h"
#include "host/console/curses_key_decoder.h"
#include "host/console/curses_module.h"
#include "host/console/curses_screen.h"

// A session as the module keeps it: the ncurses screen, the glyphs of the PC set the
// program gave, the key decoder that reads by them, and the keys decoded beyond the room of
// the last read.
struct QuorvelCursesSession {
  explicit QuorvelCursesSession(const uint32_t* code_points) : glyphs(code_points) {}

  quorvel::host::console::PcGlyphs glyphs;
  quorvel::host::console::CursesKeyDecoder decoder{glyphs};
  std::unique_ptr<quorvel::host::console::CursesScreen> screen;
  std::vector<QuorvelCursesKey> carried;
  // Filled by each read of the keyboard; kept so that a read allocates nothing once grown.
  std::vector<QuorvelCursesKey> decoded;
};

namespace quorvel::host::console {

namespace {

int CanDrive(int fd, const char* terminal_type) {
  try {
    return CursesScreen::CanDrive(fd, terminal_type) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

QuorvelCursesSession* Start(int output_fd, int input_fd, const char* terminal_type, const uint32_t* code_points) {
  if (code_points == nullptr) return nullptr;
  try {
    auto session = std::make_unique<QuorvelCursesSession>(code_points);
    session->screen = CursesScreen::Start(output_fd, input_fd, terminal_type, session->glyphs);
    if (session->screen == nullptr) return nullptr;
    return session.release();
  } catch (...) {
    return nullptr;
  }
}

void End(QuorvelCursesSession* session) {
  // Taken back first, so the session is freed whatever ending the screen does.
  const std::unique_ptr<QuorvelCursesSession> owned(session);
  if (owned == nullptr) return;
  try {
    owned->screen->End();
  } catch (...) {
    // Nothing more to give back: the terminal's modes are the program's to restore.
  }
}

size_t LeaveBytes(const QuorvelCursesSession* session, char* out, size_t room) {
  if (session == nullptr || out == nullptr) return 0;
  try {
    const std::string bytes = session->screen->LeaveBytes();
    const size_t length = std::min(bytes.size(), room);
    std::memcpy(out, bytes.data(), length);
    return length;
  } catch (...) {
    return 0;
  }
}

int Draw(QuorvelCursesSession* session, const QuorvelCursesFrame* frame, int everything) {
  if (session == nullptr || frame == nullptr) return 0;
  try {
    session->screen->Draw(*frame, everything != 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

int FollowWindowSize(QuorvelCursesSession* session) {
  if (session == nullptr) return 0;
  try {
    return session->screen->FollowWindowSize() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Gives the carried keys first; then reads until nothing more waits, or until the room is
// full with no sequence half read (ncurses may hold the rest of one in its own buffer,
// where no wait would see it), keeping what does not fit for the next call.
size_t ReadKeys(QuorvelCursesSession* session, QuorvelCursesKey* keys, size_t room) {
  if (session == nullptr || keys == nullptr) return 0;
  try {
    size_t count = std::min(room, session->carried.size());
    std::copy_n(session->carried.begin(), count, keys);
    session->carried.erase(session->carried.begin(), session->carried.begin() + static_cast<ptrdiff_t>(count));
    while (count < room || !session->decoder.AtRest()) {
      const CursesRead read = session->screen->ReadKey();
      session->decoded.clear();
      session->decoder.Feed(read, session->decoded);
      for (const QuorvelCursesKey& key : session->decoded) {
        if (count < room) {
          keys[count++] = key;
        } else {
          session->carried.push_back(key);
        }
      }
      if (read.kind == CursesRead::Kind::Nothing) break;
    }
    return count;
  } catch (...) {
    return 0;
  }
}

constexpr QuorvelCursesModule kModule{
    .size = sizeof(QuorvelCursesModule),
    .version = QUORVEL_CURSES_MODULE_VERSION,
    .can_drive = CanDrive,
    .start = Start,
    .end = End,
    .leave_bytes = LeaveBytes,
    .draw = Draw,
    .follow_window_size = FollowWindowSize,
    .read_keys = ReadKeys,
};

}  // namespace

}  // namespace quorvel::host::console

extern "C" [[gnu::visibility("default")]] const QuorvelCursesModule* quorvel_curses_module() {
  return &quorvel::host::console::kModule;
}
