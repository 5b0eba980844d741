/*
 * Builds the help and version texts as strings and leaves the writing to main. The default busy
 * line and the exit statuses come from the constants the program itself uses, so they follow a
 * change there. The usage line, the option list and the other defaults (ansi, 10) are typed out
 * here and must be kept in step with the options by hand.
 */
#include "app/gate/gate_usage.h"

#include "app/gate/gate_options.h"
#include "app/gate/gate_status.h"

namespace quorvel::app::gate {
namespace {

std::string GateUsageLine() {
  return "usage: quorvel-gate [--term TYPE] [--timeout SECONDS] [--idle SECONDS] [--busy TEXT] "
         "[--banner TEXT] [--utf8] HOST:PORT[,raw]";
}

}  // namespace

std::string GateHelpText() {
  std::string text = GateUsageLine() + "\n\n";
  text +=
      "Bridges the caller's line (standard input and output) to another board's telnet port,\n"
      "as a hand-off target of quorvel-node, until either side ends.\n\n"
      "  HOST:PORT        the other board ([v6] in brackets); ,raw for one without telnet\n"
      "  --term TYPE      the terminal type told to the other board (default ansi)\n"
      "  --timeout SECS   how long to wait for it to answer (default 10)\n"
      "  --idle SECS      end the call after this long without a byte either way\n"
      "  --busy TEXT      the line the caller gets when it does not answer (default:\n"
      "                   \"" +
      std::string(kDefaultBusyText) +
      "\")\n"
      "  --banner TEXT    a line for the caller before connecting\n"
      "  --utf8           the caller's terminal speaks UTF-8, the other board CP437\n"
      "  --help, --version\n\n"
      "Exit status:\n";
  for (const GateStatusMeaning& meaning : kGateStatusMeanings) {
    // Gives rows such as "  3  no byte either way for --idle seconds"; the columns line up while
    // the codes have one digit.
    text += "  " + std::to_string(ExitCode(meaning.status)) + "  " + std::string(meaning.meaning) + "\n";
  }
  return text;
}

std::string GateVersionText() { return std::string("quorvel-gate ") + QUORVEL_VERSION + "\n"; }

}  // namespace quorvel::app::gate
