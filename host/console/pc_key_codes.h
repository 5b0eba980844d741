// The PC keyboard's key codes of keys without a character, as its keyboard services give
// them after a zero byte. Both host key decoders (plain ANSI and ncurses) map to these.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel::host::console::key_code {

inline constexpr uint8_t kF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;
// Ctrl-@ (Ctrl-2): the PC gives no character for it, only this code.
inline constexpr uint8_t kCtrlAt = 3;
// Shift-Tab.
inline constexpr uint8_t kBackTab = 15;

// Alt with a letter gives the letter key's scan code: the rows Q to P, A to L, Z to M.
inline constexpr std::array<uint8_t, 26> kAltLetter{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A B C D E F G H I J K L M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N O P Q R S T U V W X Y Z
};

}  // namespace quorvel::host::console::key_code
