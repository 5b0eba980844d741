// The usage summary and the version line.
#include "app/usage.h"

#include <cstdio>
#include <cstring>

#ifndef QUORVEL_VERSION
// Taken when the build defines no version. It has to be a string literal, since kVersion joins it
// to its neighbours at compile time.
#define QUORVEL_VERSION "unknown"
#endif

namespace quorvel::app {
namespace {

// One text, joined by the compiler from these literals, so each output line needs its own \n.
constexpr std::string_view kUsage =
    "Usage: quorvel RATE PORT THIRD REST...   run the door for the caller on line\n"
    "       quorvel --check [DIR] [RATE PORT THIRD REST]\n"
    "                                         check a board directory, write nothing\n"
    "       quorvel --help | --version\n"
    "\n"
    "The door runs in the board directory (QUORVEL.CFG, BBS.MNU, 1.TXT...) and writes\n"
    "CORREO.BAT there. Only the first character of PORT is used (1 to 4).\n"
    "\n"
    "Serial ports, wired by QUORVEL_COM1 .. QUORVEL_COM4:\n"
    "  none (or unset)    no UART at that port\n"
    "  local              a line with carrier and nothing attached (try from the keyboard)\n"
    "  tty:PATH           a serial device such as /dev/ttyS1\n"
    "  listen:HOST:PORT   wait for one telnet caller, then run (add ,raw for no telnet)\n"
    "  connect:HOST:PORT  connect to the board, which listens with the caller (,raw as well)\n"
    "  fd:N               a connected socket handed over as descriptor N (,raw as well)\n"
    "  stdio              the caller on standard input and output\n"
    "\n"
    "QUORVEL_LOG=PATH appends one block per run to PATH.\n"
    "\n"
    "The manual: man quorvel (the page quorvel(1)); the node runner for a Linux board:\n"
    "man quorvel-node. A short README is in share/doc/quorvel under the installation\n"
    "prefix, and a sample board in share/doc/quorvel/examples/board.\n";

// With the fallback above this reads "quorvel unknown" and a line end.
constexpr std::string_view kVersion = "quorvel " QUORVEL_VERSION "\n";

}  // namespace

SelfQuery SelfQueryOf(int argc, const char* const* argv) {
  // Exactly one argument counts, so --help followed by anything else is left to the door.
  if (argc != 2 || argv[1] == nullptr) return SelfQuery::None;
  if (std::strcmp(argv[1], "--help") == 0) return SelfQuery::Help;
  if (std::strcmp(argv[1], "--version") == 0) return SelfQuery::Version;
  return SelfQuery::None;
}

int AnswerSelfQuery(SelfQuery query) {
  // Anything but Version prints the usage, None included, so callers test for None first if they
  // want no output.
  const std::string_view text = query == SelfQuery::Version ? kVersion : kUsage;
  // fwrite may only fill the buffer of stdout, so a full disk can first show at the flush.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush stands first so that it runs even after a short write; both must succeed for status
  // 0.
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace quorvel::app
