// Outside text (a path, a setting's value, a host name) as it may stand in a one-line
// reason: in double quotes, printable ASCII as it is, every other byte (and the backslash
// and the quote) as \xHH, so no control byte or line end of the text reaches the reader's
// terminal and the reason stays one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::host::lines {

// Text longer than this is cut there and ends in "...".
inline constexpr std::size_t kQuotedTextLimit = 80;

// At most `limit` bytes of `text` are shown.
std::string Quoted(std::string_view text, std::size_t limit = kQuotedTextLimit);

}  // namespace quorvel::host::lines
