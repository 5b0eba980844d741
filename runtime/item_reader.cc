#include "runtime/item_reader.h"

#include <cstddef>
#include <utility>

#include "machine/ascii.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;
namespace {

constexpr uint8_t kBlank = 32;
constexpr uint8_t kQuote = 34;
constexpr uint8_t kComma = 44;

// Room reserved up front: most items fit the work area of a short line.
constexpr size_t kWorkAreaBytes = 255;

enum class State : uint8_t {
  LeadingBlanks,       // blanks before the item; the end here means nothing is left
  Quoted,              // inside double quotes: everything but NUL is collected
  AfterClosingQuote,   // blanks, then one comma or one line end belong to this item
  Unquoted,            // up to a comma, a carriage return or the end
  AfterLineFeeds,      // line feeds are dropped; a carriage return right after them too
  AfterCarriageReturn, // a line feed right after the carriage return is part of the line end
  Done,
};

class Collector {
 public:
  explicit Collector(Site site) : site_(site) { bytes_.reserve(kWorkAreaBytes); }

  void Add(uint8_t byte) {
    if (bytes_.size() >= static_cast<size_t>(kMaxTextLength)) Raise(Err::IllegalFunctionCall, site_);
    bytes_ += static_cast<char>(byte);
  }

  Text& Bytes() { return bytes_; }

 private:
  Site site_;
  Text bytes_;
};

// The value of an unquoted item: leading blanks, tabs and line feeds skipped; then either
// the bytes inside a double quote that starts there, or the rest without trailing blanks
// (a trailing tab stays).
Text UnquotedValue(const Text& collected) {
  size_t start = 0;
  while (start < collected.size()) {
    const auto byte = static_cast<uint8_t>(collected[start]);
    if (byte != kBlank && byte != ascii::kTab && byte != ascii::kLf) break;
    ++start;
  }
  if (start < collected.size() && static_cast<uint8_t>(collected[start]) == kQuote) {
    const size_t inner = start + 1;
    const size_t closing = collected.find(static_cast<char>(kQuote), inner);
    return collected.substr(inner, closing == Text::npos ? Text::npos : closing - inner);
  }
  size_t end = collected.size();
  while (end > start && static_cast<uint8_t>(collected[end - 1]) == kBlank) --end;
  return collected.substr(start, end - start);
}

}  // namespace

Text ReadItemFrom(ItemSource& source, Site site) {
  Collector collected(site);
  bool quoted = false;
  State state = State::LeadingBlanks;
  while (state != State::Done) {
    const std::optional<uint8_t> next = source.PeekByte(site);
    switch (state) {
      case State::LeadingBlanks:
        if (!next) Raise(Err::InputPastEndOfFile, site);
        if (*next == kBlank) {
          source.TakeByte();
        } else if (*next == kQuote) {
          source.TakeByte();
          quoted = true;
          state = State::Quoted;
        } else {
          state = State::Unquoted;  // the byte is taken there
        }
        break;

      case State::Quoted:
        if (!next) {
          state = State::Done;
          break;
        }
        source.TakeByte();
        if (*next == kQuote) {
          state = State::AfterClosingQuote;
        } else if (*next != ascii::kNul) {
          collected.Add(*next);
        }
        break;

      case State::AfterClosingQuote:
        if (next && *next == kBlank) {
          source.TakeByte();
        } else if (next && *next == kComma) {
          source.TakeByte();
          state = State::Done;
        } else if (next && *next == ascii::kCr) {
          source.TakeByte();
          state = State::AfterCarriageReturn;
        } else {
          state = State::Done;  // any other byte belongs to the next read
        }
        break;

      case State::Unquoted:
        if (!next) {
          state = State::Done;
          break;
        }
        source.TakeByte();
        if (*next == kComma) {
          state = State::Done;
        } else if (*next == ascii::kCr) {
          state = State::AfterCarriageReturn;
        } else if (*next == ascii::kLf) {
          state = State::AfterLineFeeds;
        } else if (*next != ascii::kNul) {
          collected.Add(*next);
        }
        break;

      case State::AfterLineFeeds:
        if (next && *next == ascii::kLf) {
          source.TakeByte();
        } else if (next && *next == ascii::kCr) {
          source.TakeByte();  // dropped: the item goes on with the next line
          state = State::Unquoted;
        } else {
          state = State::Unquoted;  // the byte is taken there
        }
        break;

      case State::AfterCarriageReturn:
        if (next && *next == ascii::kLf) source.TakeByte();
        state = State::Done;
        break;

      case State::Done:
        break;
    }
  }
  // A quoted item is its bytes between the quotes, blanks included.
  if (quoted) return std::move(collected.Bytes());
  return UnquotedValue(collected.Bytes());
}

}  // namespace quorvel::rt
