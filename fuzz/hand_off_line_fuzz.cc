// Any content of CORREO.BAT read by the node runner as a call, then the target it names
// looked up in a real temporary hand-off directory (case variants, an entry that cannot be
// run, a directory, links in and out of it). The reading is the one an independent scan of
// the first line gives: refused exactly when the line is too long, holds a NUL, names no
// target after CALL or a target holding '/', '\' or '.'; otherwise its blank-separated
// words after CALL, the first the target. No target or word ever holds a NUL or a line
// end; a target holds none of '/', '\', '.' or a blank, and a target found is an
// executable entry of the hand-off directory itself: the directory, "/", and the entry's
// name, which is the target ignoring case. The other words are the caller's fields and the
// item's words, passed to the target as arguments and never to a shell, so a '/' in them
// ("N/A") is theirs to keep. Every reason given is one printable line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/node/hand_off_call.h"
#include "app/node/hand_off_target.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/host_tree.h"
#include "fuzz/one_printable_line.h"
#include "machine/ascii_case.h"

namespace {

using quorvel::fuzz::Check;
using quorvel::fuzz::OnePrintableLine;
using namespace quorvel;
using fuzz::HostEntry;
using Kind = HostEntry::Kind;

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kNeverInATarget = "/\\.";

constexpr std::string_view kScript = "#!/bin/sh\nexit 0\n";

// The sysop's hand-off directory, and a directory beside it that a link leads to.
constexpr std::array kOutside{
    HostEntry{Kind::File, "TOOL", kScript, 0755},
};
constexpr std::array kHandOff{
    HostEntry{Kind::File, "GOODBYE", kScript, 0755},
    HostEntry{Kind::File, "SISTER", kScript, 0755},
    HostEntry{Kind::File, "Games", kScript, 0755},
    HostEntry{Kind::File, "games", kScript, 0755},
    HostEntry{Kind::File, "MAILNET", kScript, 0644},
    HostEntry{Kind::File, "mailnet", kScript, 0755},
    HostEntry{Kind::File, "NOTRUN", kScript, 0644},
    HostEntry{Kind::Directory, "DOORS", {}, 0755},
    HostEntry{Kind::File, "DOORS/INNER", kScript, 0755},
    HostEntry{Kind::Link, "LINKED", "../outside/TOOL"},
    HostEntry{Kind::Link, "DANGLING", "../outside/GONE"},
    HostEntry{Kind::File, "caf\xe9", kScript, 0755},
};

struct HandOffDirectory {
  test_support::TempDirectory top;  // removed at exit
  std::string directory;

  HandOffDirectory() {
    std::filesystem::create_directory(top / "handoff");
    std::filesystem::create_directory(top / "outside");
    fuzz::LayOut(top / "outside", kOutside);
    fuzz::LayOut(top / "handoff", kHandOff);
    directory = (top / "handoff").string();
  }
};

const std::string& TheHandOffDirectory() {
  static HandOffDirectory made;
  return made.directory;
}

// The line's words as blanks and tabs separate them.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (kBlanks.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool Holds(std::string_view text, std::string_view any_of) { return text.find_first_of(any_of) != std::string_view::npos; }

// Looks the target up and checks where it leads.
void CheckTarget(const std::string& target) {
  const std::string& directory = TheHandOffDirectory();
  const auto found = app::node::FindHandOffTarget(directory, target);
  if (const auto* not_found = std::get_if<app::node::TargetNotFound>(&found)) {
    Check(OnePrintableLine(not_found->reason));
    return;
  }
  const std::string& path = std::get<std::string>(found);
  const std::string prefix = directory + "/";
  Check(path.compare(0, prefix.size(), prefix) == 0);
  const std::string entry = path.substr(prefix.size());
  Check(!entry.empty() && !Holds(entry, "/") && entry.find('\0') == std::string::npos);
  Check(machine::SameIgnoringCase(entry, target));
  struct stat status {};
  Check(stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view line = text.substr(0, text.find_first_of(kLineEnds));
  const std::vector<std::string> words = Words(line);
  const bool refused = line.size() > app::node::kHandOffLineLimit || line.find('\0') != std::string_view::npos ||
                       words.size() < 2 || !machine::SameIgnoringCase(words[0], "CALL") ||
                       Holds(words[1], kNeverInATarget);

  const auto read = app::node::ReadHandOffLine(text);
  if (const auto* refusal = std::get_if<app::node::HandOffRefusal>(&read)) {
    Check(refused);
    Check(OnePrintableLine(refusal->reason));
    return 0;
  }
  Check(!refused);
  const app::node::HandOffCall& call = std::get<app::node::HandOffCall>(read);
  Check(call.target == words[1]);
  Check(std::vector<std::string>(words.begin() + 2, words.end()) == call.words);
  Check(!call.target.empty() && !Holds(call.target, kNeverInATarget) && !Holds(call.target, kBlanks));
  for (const std::string& word : call.words) {
    Check(!word.empty() && !Holds(word, kBlanks) && !Holds(word, kLineEnds) && word.find('\0') == std::string::npos);
  }
  Check(!Holds(call.target, kLineEnds) && call.target.find('\0') == std::string::npos);
  CheckTarget(call.target);
  return 0;
}
