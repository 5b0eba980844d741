// The item-reading rule: how the next item of a text file is cut from its bytes. Items are
// separated by commas and line ends; blanks around a value are dropped; double quotes
// group bytes that would otherwise end or trim an item.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::rt {

// The bytes of a file as the item reader sees them. The end of the file (the physical
// end, or byte 26, which is never consumed) is reported as nothing.
class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The next byte without consuming it; nothing at the end. May raise a read error, and
  // then leaves the source where it was.
  virtual std::optional<uint8_t> PeekByte(Site site) = 0;
  // Consumes the byte PeekByte gave.
  virtual void TakeByte() = 0;
};

// Reads the next item. Fails with 62 when only blanks (or nothing) remain before the end,
// with 5 when the item collects more than 32767 bytes, and with whatever the source
// raises; the bytes consumed before a failure stay consumed.
Text ReadItemFrom(ItemSource& source, Site site);

}  // namespace quorvel::rt
