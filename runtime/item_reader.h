// The item-reading rule: how the next item of a text file is cut from its bytes. Items are
// separated by commas and line ends; blanks around a value are dropped; double quotes
// group bytes that would otherwise end or trim an item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::rt {

// The bytes of a file as the item reader sees them, a buffered run at a time. The end of
// the file (the physical end, or byte 26, which is never consumed) is an empty run.
class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The next bytes without consuming them: those already buffered (or, when none are
  // left, read in now), up to and not including the end of the file; empty at the end.
  // The end counts as met only once a Peek finds it before any byte. May raise a read
  // error, and then leaves the source where it was.
  virtual std::span<const uint8_t> Peek(Site site) = 0;
  // Consumes the first `count` bytes of those Peek gave.
  virtual void Take(size_t count) = 0;
};

// Reads the next item. Fails with 62 when only blanks (or nothing) remain before the end,
// with 5 when the item collects more than 32767 bytes, and with whatever the source
// raises; the bytes consumed before a failure stay consumed.
Text ReadItemFrom(ItemSource& source, Site site);

}  // namespace quorvel::rt
