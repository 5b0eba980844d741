/*
 * Calls go through the module's function table with the session pointer that Start obtains and End
 * clears; after that, each method returns early on the null pointer. Draw copies the screen model
 * into cells_ and lends it to the module as a frame, while ReadKeys brings keys back through read_
 * and PcKeyOf into the caller's queue. The table is held by reference, so it must outlive the
 * session.
 */
#include "host/console/curses_session.h"

#include <algorithm>
#include <limits>

#include "host/console/cp437.h"
#include "host/saved_terminal_settings.h"

namespace quorvel::host::console {

namespace {

machine::Key PcKeyOf(const QuorvelCursesKey& key) {
  // Tested before the cast, which would keep only the low byte: 321 would turn into 65, the
  // character 'A'.
  if (key.value > std::numeric_limits<uint8_t>::max()) return machine::Key::OfUnmapped();
  const auto value = static_cast<uint8_t>(key.value);
  switch (key.kind) {
    case QUORVEL_CURSES_KEY_CHARACTER:
      return machine::Key::OfCharacter(value);
    case QUORVEL_CURSES_KEY_NO_CHARACTER:
      return machine::Key::OfCode(value);
    default:
      return machine::Key::OfUnmapped();
  }
}

}  // namespace

std::unique_ptr<CursesSession> CursesSession::Start(const QuorvelCursesModule& module, int output_fd, int input_fd,
                                                    const std::string& terminal_type) {
  // The module gets a bare pointer without a length, so the table's size is checked at compile
  // time.
  static_assert(kCp437CodePoints.size() == QUORVEL_CURSES_GLYPH_COUNT);
  QuorvelCursesSession* const session =
      module.start(output_fd, input_fd, terminal_type.c_str(), kCp437CodePoints.data());
  if (session == nullptr) return nullptr;
  return std::unique_ptr<CursesSession>(new CursesSession(module, session));
}

void CursesSession::End() {
  if (session_ == nullptr) return;
  module_.end(session_);
  session_ = nullptr;
}

std::string CursesSession::LeaveBytes() const {
  if (session_ == nullptr) return {};
  std::array<char, host::kMaxLeaveBytes> bytes{};
  const std::size_t length = module_.leave_bytes(session_, bytes.data(), bytes.size());
  return std::string(bytes.data(), std::min(length, bytes.size()));
}

bool CursesSession::Draw(const machine::dos::ScreenModel& screen, bool everything) {
  if (session_ == nullptr) return false;
  auto cell = cells_.begin();
  // The model counts from 1 and the array from 0: row 2, column 1 lands at index kScreenColumns.
  for (int row = 1; row <= machine::dos::kScreenRows; ++row) {
    for (int column = 1; column <= machine::dos::kScreenColumns; ++column) *cell++ = screen.Cell(row, column);
  }
  const QuorvelCursesFrame frame{cells_.data(), machine::dos::kScreenRows, machine::dos::kScreenColumns,
                                 screen.CursorRow(), screen.CursorColumn()};
  return module_.draw(session_, &frame, everything ? 1 : 0) != 0;
}

bool CursesSession::FollowWindowSize() { return session_ != nullptr && module_.follow_window_size(session_) != 0; }

void CursesSession::ReadKeys(std::size_t room, std::deque<machine::Key>& keys) {
  if (session_ == nullptr) return;
  read_.resize(room);
  // Capped at room, so the loop stays inside read_ whatever count the module returns.
  const std::size_t count = std::min(module_.read_keys(session_, read_.data(), room), room);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(PcKeyOf(read_[i]));
}

}  // namespace quorvel::host::console
