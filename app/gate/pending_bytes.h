// What one side of the bridge sent and the other has not taken yet: appended at the end,
// taken from the front. What was taken is dropped when all of it is taken, and otherwise
// before the next bytes are appended (what is left moves to the front), so the store never
// holds more than what waited then and what came with it, however little the other side
// takes at a time (a terminal or pipe takes 1 KiB a write).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::app::gate {

class PendingBytes {
 public:
  bool Empty() const { return next_ == bytes_.size(); }
  std::size_t Size() const { return bytes_.size() - next_; }
  std::string_view View() const { return std::string_view(bytes_).substr(next_); }

  // Where the next bytes are appended.
  std::string& Tail() {
    if (next_ > 0) {
      bytes_.erase(0, next_);
      next_ = 0;
    }
    return bytes_;
  }

  // The first `count` bytes of View() are taken (at most Size()).
  void Taken(std::size_t count) {
    next_ += count;
    if (next_ == bytes_.size()) {
      bytes_.clear();
      next_ = 0;
    }
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;  // bytes_ before it are taken
};

}  // namespace quorvel::app::gate
