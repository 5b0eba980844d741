/*
 * Keyboard bytes pass from input_ through decoder_ into keys_, from which TakeKey hands them out
 * one at a time; redirected input skips the decoder and leaves through ReadInputByte. Output for a
 * terminal is drawn into screen_ and painted by Present, while redirected output goes to
 * redirected_output_. shown_revision_ tells Present whether a repaint is due, and LeaveFinalScreen
 * whether anything was painted at all.
 */
#include "host/console/stdio_console.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "host/console/cp437.h"
#include "host/console/final_screen.h"
#include "host/write_all.h"
#include "machine/ascii.h"
#include "machine/dos/teletype.h"

namespace quorvel::host::console {

namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

void AppendCursorPosition(int row, int column, std::string& out) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

StdioConsole::StdioConsole(PollWaiter& waiter, const machine::MonotonicClock& clock, int input_fd,
                           int output_fd)
    : waiter_(waiter),
      clock_(clock),
      output_fd_(output_fd),
      input_redirected_(isatty(input_fd) == 0),
      output_redirected_(isatty(output_fd) == 0),
      modes_({input_fd, output_fd}),
      input_(waiter, input_fd),
      redirected_output_(waiter, output_fd) {
  modes_.MakeRaw(RawFlavour::Keys);
  waiter_.AddSource(*this);
}

StdioConsole::~StdioConsole() { Restore(); }

void StdioConsole::Restore() {
  // Makes the destructor's call do nothing after an explicit Restore.
  if (restored_) return;
  restored_ = true;
  redirected_output_.Close();
  waiter_.RemoveSource(*this);
  input_.Stop();
  keys_.clear();
  LeaveFinalScreen();
  modes_.GiveBack();
}

void StdioConsole::Present() {
  if (output_redirected_) return;
  // Before the first frame shown_revision_ is empty and equals no revision, so even an untouched
  // model is painted once.
  if (shown_revision_ == screen_.Revision()) return;
  std::string frame;
  if (!shown_revision_) frame += kClearScreen;
  for (int row = 1; row <= machine::dos::kScreenRows; ++row) {
    AppendCursorPosition(row, 1, frame);
    for (const char byte : screen_.RowText(row)) AppendCp437Glyph(static_cast<uint8_t>(byte), frame);
    frame += kEraseToEndOfLine;
  }
  AppendCursorPosition(screen_.CursorRow(), screen_.CursorColumn(), frame);
  WriteAll(output_fd_, frame);
  shown_revision_ = screen_.Revision();
}

void StdioConsole::LeaveFinalScreen() {
  // The screen is drawn on the terminal's normal screen already: what is left is to show
  // its last state and to put the cursor where what comes next cannot cover it.
  if (output_redirected_ || !shown_revision_) return;
  Present();
  const int last_row = LastWrittenRow(screen_);
  if (last_row == 0) return;
  std::string bytes;
  // With last_row 5 the cursor goes to row 5 and the CR LF takes it to row 6; on the terminal's
  // bottom line the line feed scrolls to make room.
  AppendCursorPosition(last_row, 1, bytes);
  bytes += machine::ascii::kCrLf;
  WriteAll(output_fd_, bytes);
}

void StdioConsole::WriteStandardOutput(std::string_view bytes) {
  if (output_redirected_) {
    redirected_output_.Write(bytes);
    return;
  }
  machine::dos::WriteTeletype(screen_, bytes);
  Present();
}

std::optional<machine::Key> StdioConsole::TakeKey() {
  if (input_redirected_ || restored_) return std::nullopt;
  ReadKeys();
  std::vector<machine::Key> settled;
  // Expired after the read, so that bytes already waiting can complete a sequence before its ESC
  // is settled as a key.
  decoder_.Expire(clock_.Now(), settled);
  keys_.insert(keys_.end(), settled.begin(), settled.end());
  if (keys_.empty()) return std::nullopt;
  const machine::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void StdioConsole::DiscardKeys() {
  if (input_redirected_ || restored_) return;
  // Everything typed so far: what was decoded and what the terminal holds now.
  do {
    // One read stops at the queue's capacity, so a single pass may not empty the terminal: 150
    // one-byte keys go in rounds of 64, 64 and 22, and a fourth that finds none ends the loop.
    keys_.clear();
    ReadKeys();
  } while (!keys_.empty());
}

machine::InputByte StdioConsole::ReadInputByte() {
  // A keyboard's bytes are left for ReadKeys, which shares input_ and would lose parts of key
  // sequences.
  if (!input_redirected_) return machine::InputByte{machine::InputByte::Status::NotYet, 0};
  return input_.Read();
}

void StdioConsole::ReadKeys() {
  std::vector<machine::Key> decoded;
  const machine::Nanos now = clock_.Now();
  while (keys_.size() + decoded.size() < kKeyBufferCapacity) {
    const machine::InputByte typed = input_.Read();
    // A hung-up terminal (or a hang-up signal): no key can come any more.
    if (typed.status == machine::InputByte::Status::Exhausted) keyboard_ended_ = true;
    // A sequence cut off here stays in decoder_ until later bytes or Expire settle it.
    if (typed.status != machine::InputByte::Status::Byte) break;
    decoder_.Feed(typed.value, now, decoded);
  }
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

}  // namespace quorvel::host::console
