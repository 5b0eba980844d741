/*
 * Feeds raw terminal bytes to a decoder and checks the PC keys that come out, without a terminal
 * or a real clock: each time is a plain number passed in by the test. The table test sends whole
 * inputs through one helper, all at time zero, and compares the results as text. The other test
 * drives the decoder step by step, since a lone Esc depends on when it is asked and not only on
 * which bytes came.
 */
#include "host/console/ansi_key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::host {
namespace {

using std::chrono::milliseconds;

// Each call starts with a fresh decoder, so a sequence left open by one case cannot leak into the
// next.
std::vector<machine::Key> Decode(const std::string& bytes) {
  host::console::AnsiKeyDecoder decoder;
  std::vector<machine::Key> keys;
  // Where char is signed, byte E9h is held as -23; the cast gives back 233.
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c), machine::Nanos(0), keys);
  // All bytes came at time 0, so this is the very moment the wait ends. Input that stops midway
  // yields its last key here: a lone "\x1b" gives Esc, "\x1b[" one unmapped key.
  decoder.Expire(host::console::kEscapeGrace, keys);
  return keys;
}

// Kind and value both go in, so a character 72 and a code 72 differ in the text. No keys give an
// empty string.
std::string Show(const std::vector<machine::Key>& keys) {
  std::string text;
  for (const machine::Key& key : keys) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "{" + string.
    text += '{';
    text += std::to_string(static_cast<int>(key.kind));
    text += ',';
    text += std::to_string(key.value);
    text += '}';
  }
  return text;
}

TEST(AnsiKeyDecoder, TurnsTerminalBytesIntoPcKeys) {
  const machine::Key esc = machine::Key::OfCharacter(27);
  const machine::Key unmapped = machine::Key::OfUnmapped();
  struct Case {
    std::string bytes;
    std::vector<machine::Key> keys;
  };
  // A zero byte needs the counted string constructor, as a literal would end there. A hex digit
  // right after \x1b would join the escape, so split the literal before one.
  const Case cases[] = {
      // plain bytes
      {"3", {machine::Key::OfCharacter('3')}},
      {"\r\x03\x13", {machine::Key::OfCharacter(13), machine::Key::OfCharacter(3), machine::Key::OfCharacter(19)}},
      {std::string(1, '\0'), {machine::Key::OfCharacter(0)}},
      {"\x7f", {machine::Key::OfCharacter(8)}},
      {"\xe9", {machine::Key::OfCharacter(0xe9)}},
      // function keys in their common forms
      {"\x1bOP\x1bOQ\x1bOR\x1bOS",
       {machine::Key::OfCode(59), machine::Key::OfCode(60), machine::Key::OfCode(61), machine::Key::OfCode(62)}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~",
       {machine::Key::OfCode(59), machine::Key::OfCode(63), machine::Key::OfCode(64), machine::Key::OfCode(68)}},
      {"\x1b[23~\x1b[24~", {machine::Key::OfCode(133), machine::Key::OfCode(134)}},
      {"\x1b[[A\x1b[[E", {machine::Key::OfCode(59), machine::Key::OfCode(63)}},
      {"\x1b[P", {machine::Key::OfCode(59)}},
      // cursor and editing keys
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {machine::Key::OfCode(72), machine::Key::OfCode(80), machine::Key::OfCode(77), machine::Key::OfCode(75)}},
      {"\x1bOA\x1bOH\x1bOF", {machine::Key::OfCode(72), machine::Key::OfCode(71), machine::Key::OfCode(79)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~",
       {machine::Key::OfCode(71), machine::Key::OfCode(79), machine::Key::OfCode(71), machine::Key::OfCode(79)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {machine::Key::OfCode(82), machine::Key::OfCode(83), machine::Key::OfCode(73), machine::Key::OfCode(81)}},
      // unknown or modified sequences
      {"\x1b[99~", {unmapped}},
      {"\x1b[1;5A", {unmapped}},
      {"\x1b[15;2~", {unmapped}},
      {"\x1b[?1A", {unmapped}},
      {"\x1bOz", {unmapped}},
      {"\x1b[[Z", {unmapped}},
      {"\x1b[" + std::string(40, '1') + "~", {unmapped}},
      // ESC alone, and ESC before a byte that starts no sequence
      {"\x1b", {esc}},
      {"\x1bx", {esc, machine::Key::OfCharacter('x')}},
      {"\x1b\x1b[A", {esc, machine::Key::OfCode(72)}},
      // a control byte cuts a sequence off and counts as itself, whichever sequence it is
      {"\x1b[1\r", {unmapped, machine::Key::OfCharacter(13)}},
      {"\x1b[", {unmapped}},
      {"\x1bO\r", {unmapped, machine::Key::OfCharacter(13)}},
      {"\x1bO\x1b[A", {unmapped, machine::Key::OfCode(72)}},
      {"\x1b[[\x1b[A", {unmapped, machine::Key::OfCode(72)}},
      {"\x1b[[\x7f", {unmapped, machine::Key::OfCharacter(8)}},
      {"\x1bO\xe9", {unmapped, machine::Key::OfCharacter(0xe9)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << "bytes=" << testing::PrintToString(c.bytes);
  }
}

TEST(AnsiKeyDecoder, LoneEscapeWaitsForTheGraceTime) {
  host::console::AnsiKeyDecoder decoder;
  std::vector<machine::Key> keys;
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed(27, milliseconds(100), keys);
  ASSERT_EQ(decoder.Deadline(), milliseconds(100) + host::console::kEscapeGrace);
  // One nanosecond short of the deadline must yield nothing; the deadline itself, asked next,
  // already counts as expired.
  decoder.Expire(milliseconds(100) + host::console::kEscapeGrace - machine::Nanos(1), keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(milliseconds(100) + host::console::kEscapeGrace, keys);
  EXPECT_EQ(keys, std::vector<machine::Key>{machine::Key::OfCharacter(27)});
  EXPECT_FALSE(decoder.Deadline());
}

}  // namespace
}  // namespace quorvel::host
