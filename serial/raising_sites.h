// The serial driver's raising sites: the calls in its code that can fail, each with the
// code offset the fatal report shows for it in the serial module. An offset, once given,
// stays its site's: a new site takes an offset no site has had, so the same call shows
// the same address in every build.
#pragma once

#include "runtime/error.h"

namespace quorvel::serial::site {

using rt::SerialSite;

// ComOpen shrinks the memory pool before installing; ComClose grows it after removing.
inline constexpr rt::Site kOpenShrinksPool = SerialSite(0x0024);
inline constexpr rt::Site kCloseGrowsPool = SerialSite(0x0061);
// ComSetLine upper-cases the parity letter.
inline constexpr rt::Site kUpperParityLetter = SerialSite(0x0107);

}  // namespace quorvel::serial::site
