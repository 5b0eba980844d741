// Which run-time error a refusal of the DOS drive becomes, per kind of file operation.
#pragma once

#include "machine/dos/dos_drive.h"
#include "runtime/error.h"

namespace quorvel::rt {

// Opening an existing file for reading: 76 path not found, 70 sharing or lock violation
// (or a write-protected medium), 75 other access denied, 68 unusable drive, 57 device
// failure, 53 anything else (no such file, no free handle, ...).
Err OpeningForReadingError(machine::dos::DosResult result);

// Opening an existing file for writing: 76, 70, 68, 57 as above; 67 no free handle;
// 75 any other refusal (a read-only file, a directory in its place, ...).
Err OpeningForWritingError(machine::dos::DosResult result);

// Creating a missing file: 76, 70, 68, 57 as above; 67 no free directory entry, no free
// handle or no room for the entry; 75 any other refusal.
Err CreatingError(machine::dos::DosResult result);

// Reading: 70 sharing or lock violation, 57 device failure, 75 any other refusal.
Err ReadingError(machine::dos::DosResult result);

// Writing: 61 disk full, 70 sharing or lock violation or write protection, 57 device
// failure, 75 any other refusal.
Err WritingError(machine::dos::DosResult result);

}  // namespace quorvel::rt
