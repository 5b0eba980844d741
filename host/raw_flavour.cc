/*
 * Turns terminal settings into a raw form by a table of flags to clear and set, its order checked
 * at compile time. The settings come in by value, so the caller's copy stays as found for giving
 * back.
 */
#include "host/raw_flavour.h"

#include <array>
#include <cstddef>

namespace quorvel::host {
namespace {

// What one flavour changes, flag by flag.
struct FlavourFlags {
  RawFlavour flavour;
  tcflag_t input_off;
  tcflag_t output_off;
  tcflag_t local_off;
  tcflag_t control_on;
  tcflag_t control_off;
};

constexpr tcflag_t kKeysInputOff = ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT;
constexpr tcflag_t kKeysLocalOff = ECHO | ICANON | ISIG | IEXTEN;
// With IGNBRK, BRKINT and PARMRK all clear, a break on the line reads as a zero byte.
constexpr tcflag_t kBytesInputOff =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC;
constexpr tcflag_t kBytesLocalOff = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// Indexed by the flavour (checked below): one entry per flavour, never two lists.
constexpr std::array<FlavourFlags, 3> kFlavours{{
    {RawFlavour::Keys, kKeysInputOff, 0, kKeysLocalOff, 0, 0},
    {RawFlavour::Bytes, kBytesInputOff, OPOST, kBytesLocalOff, 0, 0},
    {RawFlavour::ModemLine, kBytesInputOff, OPOST, kBytesLocalOff, CREAD | CLOCAL, HUPCL},
}};

// Swapping the last two rows, say, would put flavour 2 at index 1 and stop the build.
constexpr bool EachAtItsIndex() {
  for (std::size_t i = 0; i < kFlavours.size(); ++i) {
    if (static_cast<std::size_t>(kFlavours[i].flavour) != i) return false;
  }
  return true;
}
static_assert(EachAtItsIndex(), "kFlavours must list each flavour at its own index");

}  // namespace

termios RawForm(termios modes, RawFlavour flavour) {
  const FlavourFlags& flags = kFlavours[static_cast<std::size_t>(flavour)];
  modes.c_iflag &= ~flags.input_off;
  modes.c_oflag &= ~flags.output_off;
  modes.c_lflag &= ~flags.local_off;
  modes.c_cflag |= flags.control_on;
  modes.c_cflag &= ~flags.control_off;
  // With ICANON off these two decide when a read returns: after one byte, with no timer.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace quorvel::host
