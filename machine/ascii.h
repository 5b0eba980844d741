// The ASCII control bytes the program names: the teletype's controls, the line end of
// texts, files and the line, the end-of-file mark of text files, the escape that starts
// terminal sequences. Defined once, so every layer reads the same byte for each name.
#pragma once

#include <string_view>

namespace quorvel::machine::ascii {

inline constexpr char kNul = '\x00';
inline constexpr char kBel = '\x07';
inline constexpr char kBs = '\x08';
inline constexpr char kTab = '\x09';
inline constexpr char kLf = '\x0A';
inline constexpr char kCr = '\x0D';
// Ctrl-Z: where a text file's contents end, whatever bytes follow it.
inline constexpr char kCtrlZ = '\x1A';
inline constexpr char kEsc = '\x1B';
inline constexpr char kDel = '\x7F';

// The line end of every line the program writes or sends.
inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace quorvel::machine::ascii
