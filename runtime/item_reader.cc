#include "runtime/item_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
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

// Bytes that an unquoted or a quoted item collects as they come, with no rule to apply:
// a run of them is taken in one go.
constexpr std::array<bool, 256> PlainBytes(std::initializer_list<uint8_t> special) {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (const uint8_t byte : special) plain[byte] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlainUnquoted = PlainBytes({kComma, ascii::kCr, ascii::kLf, ascii::kNul});
constexpr std::array<bool, 256> kPlainQuoted = PlainBytes({kQuote, ascii::kNul});

// The source's bytes one chunk at a time: peeking and taking work on the chunk in hand and
// go back to the source only when it is used up, so a byte costs no call. What was taken
// is handed back to the source before it is asked for more and when the read ends, also
// by a failure, so the bytes consumed before a failure stay consumed.
class Cursor {
 public:
  Cursor(ItemSource& source, Site site) : source_(source), site_(site) {}
  ~Cursor() { Commit(); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The next byte; nothing at the end of the file.
  std::optional<uint8_t> Peek() {
    if (used_ == chunk_.size()) Refill();
    if (chunk_.empty()) return std::nullopt;
    return chunk_[used_];
  }
  // Consumes the byte Peek gave.
  void Take() { ++used_; }

  // The bytes from here to the first one that `plain` does not mark, within the chunk in
  // hand (possibly none); consumes nothing.
  std::span<const uint8_t> PlainRun(const std::array<bool, 256>& plain) const {
    size_t end = used_;
    while (end < chunk_.size() && plain[chunk_[end]]) ++end;
    return chunk_.subspan(used_, end - used_);
  }
  void Take(size_t count) { used_ += count; }

 private:
  void Commit() {
    if (used_ > 0) source_.Take(used_);
    used_ = 0;
  }
  void Refill() {
    Commit();
    chunk_ = {};
    chunk_ = source_.Peek(site_);
  }

  ItemSource& source_;
  Site site_;
  std::span<const uint8_t> chunk_;
  size_t used_ = 0;  // bytes of the chunk consumed and not yet handed back
};

class Collector {
 public:
  explicit Collector(Site site) : site_(site) { bytes_.reserve(kWorkAreaBytes); }

  void Add(uint8_t byte) {
    if (bytes_.size() >= static_cast<size_t>(kMaxTextLength)) Raise(Err::IllegalFunctionCall, site_);
    bytes_ += static_cast<char>(byte);
  }
  // Consumes the run from `cursor` and adds it, as Add would byte by byte: when the run
  // does not fit, the bytes that fit are added and the first one that does not is
  // consumed before the failure.
  void AddRun(std::span<const uint8_t> run, Cursor& cursor) {
    const size_t room = static_cast<size_t>(kMaxTextLength) - bytes_.size();
    if (run.size() > room) {
      Append(run.first(room));
      cursor.Take(room + 1);
      Raise(Err::IllegalFunctionCall, site_);
    }
    Append(run);
    cursor.Take(run.size());
  }

  Text& Bytes() { return bytes_; }

 private:
  void Append(std::span<const uint8_t> run) {
    bytes_.append(reinterpret_cast<const char*>(run.data()), run.size());
  }

  Site site_;
  Text bytes_;
};

// The value of an unquoted item: leading blanks, tabs and line feeds skipped; then either
// the bytes inside a double quote that starts there, or the rest without trailing blanks
// (a trailing tab stays). Cut out of `collected` in place, so an item costs one text.
Text UnquotedValue(Text&& collected) {
  size_t start = 0;
  while (start < collected.size()) {
    const auto byte = static_cast<uint8_t>(collected[start]);
    if (byte != kBlank && byte != ascii::kTab && byte != ascii::kLf) break;
    ++start;
  }
  size_t end = collected.size();
  if (start < collected.size() && static_cast<uint8_t>(collected[start]) == kQuote) {
    ++start;
    end = std::min(collected.find(static_cast<char>(kQuote), start), collected.size());
  } else {
    while (end > start && static_cast<uint8_t>(collected[end - 1]) == kBlank) --end;
  }
  collected.erase(end);
  collected.erase(0, start);
  return std::move(collected);
}

}  // namespace

Text ReadItemFrom(ItemSource& from, Site site) {
  Cursor source(from, site);
  Collector collected(site);
  bool quoted = false;
  State state = State::LeadingBlanks;
  while (state != State::Done) {
    // Where bytes are only collected, a whole run of them is taken at once.
    if (state == State::Quoted || state == State::Unquoted) {
      const std::span<const uint8_t> run =
          source.PlainRun(state == State::Quoted ? kPlainQuoted : kPlainUnquoted);
      if (!run.empty()) {
        collected.AddRun(run, source);
        continue;
      }
    }
    const std::optional<uint8_t> next = source.Peek();
    switch (state) {
      case State::LeadingBlanks:
        if (!next) Raise(Err::InputPastEndOfFile, site);
        if (*next == kBlank) {
          source.Take();
        } else if (*next == kQuote) {
          source.Take();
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
        source.Take();
        if (*next == kQuote) {
          state = State::AfterClosingQuote;
        } else if (*next != ascii::kNul) {
          collected.Add(*next);
        }
        break;

      case State::AfterClosingQuote:
        if (next && *next == kBlank) {
          source.Take();
        } else if (next && *next == kComma) {
          source.Take();
          state = State::Done;
        } else if (next && *next == ascii::kCr) {
          source.Take();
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
        source.Take();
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
          source.Take();
        } else if (next && *next == ascii::kCr) {
          source.Take();  // dropped: the item goes on with the next line
          state = State::Unquoted;
        } else {
          state = State::Unquoted;  // the byte is taken there
        }
        break;

      case State::AfterCarriageReturn:
        if (next && *next == ascii::kLf) source.Take();
        state = State::Done;
        break;

      case State::Done:
        break;
    }
  }
  // A quoted item is its bytes between the quotes, blanks included.
  if (quoted) return std::move(collected.Bytes());
  return UnquotedValue(std::move(collected.Bytes()));
}

}  // namespace quorvel::rt
