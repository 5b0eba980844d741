// An independent reading of a text file item by item, as the door's rule for its board
// files says, for the targets that check what the door read: byte 26 ends the file like
// its physical end; blanks before an item are skipped, and an item that begins with a
// double quote runs to the next one (commas and line ends kept, NUL bytes dropped), after
// which blanks are skipped and a comma, or a CR with the LF after it, is taken; any other
// item runs to a comma (taken), a CR (taken, with the LF after it) or the end, dropping NUL
// bytes, LF bytes and a CR that comes right after an LF, and its value is what it collected
// without the blanks, tabs and LFs before it and the blanks after it, or, when it then
// begins with a double quote, what follows that quote up to the next one. An item that
// collects more bytes than a text holds fails, whatever its value would have been: its
// bytes are joined into one text as they are collected.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

class ItemRule {
 public:
  // What a read fails with: nothing left but blanks, or more bytes collected than a text
  // holds.
  enum class Failure { None, PastEnd, TooLong };

  explicit ItemRule(std::string_view file) : bytes_(file.substr(0, file.find(kEndOfFile))) {}

  // The end-of-file test: no byte left before the end (or byte 26).
  bool AtEnd() const { return at_ >= bytes_.size(); }

  // The next item into `value`, or the read's failure (`value` then holds nothing of use).
  Failure Next(std::string& value) {
    value.clear();
    while (!AtEnd() && bytes_[at_] == kBlank) ++at_;
    if (AtEnd()) return Failure::PastEnd;
    if (bytes_[at_] == kQuote) {
      ReadQuoted(value);
      if (value.size() > kLongestText) return Failure::TooLong;
    } else {
      const std::string collected = CollectUnquoted();
      if (collected.size() > kLongestText) return Failure::TooLong;
      value = ValueOf(collected);
    }
    return Failure::None;
  }

 private:
  static constexpr char kEndOfFile = 26;
  static constexpr char kBlank = ' ';
  static constexpr char kQuote = '"';
  static constexpr size_t kLongestText = 32767;

  void ReadQuoted(std::string& value) {
    ++at_;
    while (!AtEnd() && bytes_[at_] != kQuote) {
      if (bytes_[at_] != '\0') value.push_back(bytes_[at_]);
      ++at_;
    }
    if (AtEnd()) return;
    ++at_;
    while (!AtEnd() && bytes_[at_] == kBlank) ++at_;
    if (AtEnd()) return;
    if (bytes_[at_] == ',') {
      ++at_;
    } else if (bytes_[at_] == '\r') {
      ++at_;
      if (!AtEnd() && bytes_[at_] == '\n') ++at_;
    }
  }

  std::string CollectUnquoted() {
    std::string collected;
    bool after_line_feed = false;
    while (!AtEnd()) {
      const char c = bytes_[at_++];
      if (c == ',') break;
      if (c == '\r' && !after_line_feed) {
        if (!AtEnd() && bytes_[at_] == '\n') ++at_;
        break;
      }
      after_line_feed = c == '\n';
      if (c != '\n' && c != '\r' && c != '\0') collected.push_back(c);
    }
    return collected;
  }

  static std::string ValueOf(std::string_view collected) {
    const size_t start = collected.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return {};
    collected.remove_prefix(start);
    if (collected.front() == kQuote) {
      collected.remove_prefix(1);
      return std::string(collected.substr(0, collected.find(kQuote)));
    }
    const size_t end = collected.find_last_not_of(kBlank);
    return std::string(collected.substr(0, end + 1));
  }

  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace quorvel::fuzz
