#include "host/lines/quoted_text.h"

namespace quorvel::host::lines {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool ShownAsItIs(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"';
}

}  // namespace

std::string Quoted(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (ShownAsItIs(byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out += "\\x";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  if (text.size() > limit) out += "...";
  out += "\"";
  return out;
}

}  // namespace quorvel::host::lines
