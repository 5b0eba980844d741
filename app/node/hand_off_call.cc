#include "app/node/hand_off_call.h"

#include "host/lines/quoted_text.h"
#include "machine/ascii_case.h"

namespace quorvel::app::node {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kCall = "CALL";
// A target is a name in one directory: nothing that could name another directory (a
// slash, the DOS separator) and no dot, so neither "." nor ".." nor a hidden file.
constexpr std::string_view kRefusedInNames = "/\\.";

std::vector<std::string> SplitOnBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t at = text.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    const size_t end = text.find_first_of(kBlanks, at);
    words.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return words;
}

}  // namespace

std::variant<HandOffCall, HandOffRefusal> ReadHandOffLine(std::string_view line) {
  line = line.substr(0, line.find_first_of("\r\n"));
  if (line.size() > kHandOffLineLimit) {
    return HandOffRefusal{"the hand-off line is longer than " + std::to_string(kHandOffLineLimit) + " bytes"};
  }
  if (line.find('\0') != std::string_view::npos) return HandOffRefusal{"the hand-off line holds a NUL byte"};
  std::vector<std::string> words = SplitOnBlanks(line);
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
  call.target = words[1];
  call.words.assign(words.begin() + 2, words.end());
  return call;
}

}  // namespace quorvel::app::node
