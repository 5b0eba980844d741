#include "app/node/hand_off_call.h"

#include "app/node/blank_words.h"
#include "host/lines/quoted_text.h"
#include "machine/ascii_case.h"

namespace quorvel::app::node {
namespace {

constexpr std::string_view kCall = "CALL";
// A target is a name in one directory: nothing that could name another directory (a
// slash, the DOS separator) and no dot, so neither "." nor ".." nor a hidden file.
constexpr std::string_view kRefusedInNames = "/\\.";

}  // namespace

std::variant<HandOffCall, HandOffRefusal> ReadHandOffLine(std::string_view line) {
  line = line.substr(0, line.find_first_of("\r\n"));
  if (line.size() > kHandOffLineLimit) {
    return HandOffRefusal{"the hand-off line is longer than " + std::to_string(kHandOffLineLimit) + " bytes"};
  }
  if (line.find('\0') != std::string_view::npos) return HandOffRefusal{"the hand-off line holds a NUL byte"};
  const std::vector<std::string_view> words = BlankSeparatedWords(line);
  if (words.empty()) return HandOffRefusal{"the hand-off line is empty"};
  if (!machine::SameIgnoringCase(words[0], kCall)) {
    return HandOffRefusal{"the hand-off line does not begin with CALL: " + host::lines::Quoted(line)};
  }
  if (words.size() < 2) return HandOffRefusal{"the hand-off line names no target after CALL"};
  if (words[1].find_first_of(kRefusedInNames) != std::string::npos) {
    return HandOffRefusal{"the target name " + host::lines::Quoted(words[1]) +
                          " is refused (it holds '/', '\\' or '.')"};
  }
  HandOffCall call;
  call.target = std::string(words[1]);
  call.words.assign(words.begin() + 2, words.end());
  return call;
}

}  // namespace quorvel::app::node
