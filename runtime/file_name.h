// File names: how a name text the door passes to an opening becomes the full DOS path
// that the drive is asked for.
#pragma once

#include <cstddef>

#include "machine/dos/dos_drive.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::rt {

// The longest full path, drive and root separator included ("C:\" counts 3 bytes).
inline constexpr size_t kMaxDosPathLength = 128;

// Turns `name` into a full DOS path: "C:\" followed by upper-case levels joined by "\",
// with "." and ".." resolved and no level above the root. A name without a drive uses the
// drive's current drive; a name whose rest does not start with "\" or "/" is taken
// relative to that drive's current directory. A name that ends in a separator, ".", or
// ".." names a directory, and its path ends in "\" ("C:\" for the root).
//
// Fails with 52 for an empty name, 68 when the drive cannot tell the current directory of
// the name's drive (any drive it does not have), and 64 for a byte below 32, one of
// " + , : ; < = > [ ] |, a pattern character * or ?, a second "." in one level, ".." above
// the root, or a full path longer than 128 bytes. Nothing changes on failure.
Text ResolveFileName(const Text& name, const machine::dos::DosDrive& drive, Site site);

}  // namespace quorvel::rt
