/*
 * Translates a drive refusal into a run-time error in two steps: each public function asks
 * CommonError first, and only a result left open there reaches its own cases and fallback. No
 * state is kept and nothing is raised here. An Err comes back for whatever result is passed, so a
 * caller must already know that the operation failed.
 */
#include "runtime/file_errors.h"

#include <optional>

namespace quorvel::rt {

using machine::dos::DosResult;

namespace {

// Refusals that mean the same on every operation: the file is in use or locked, the
// medium refuses writing, the drive is gone, the device failed. Nothing otherwise.
std::optional<Err> CommonError(DosResult result) {
  switch (result) {
    case DosResult::SharingViolation:
    case DosResult::LockViolation:
    case DosResult::WriteProtected:
      return Err::PermissionDenied;
    case DosResult::InvalidDrive:
      return Err::DeviceUnavailable;
    case DosResult::DeviceFailure:
      return Err::DeviceIoError;
    default:
      return std::nullopt;
  }
}

}  // namespace

Err OpeningForReadingError(DosResult result) {
  if (const auto common = CommonError(result)) return *common;
  switch (result) {
    case DosResult::PathNotFound:
      return Err::PathNotFound;
    case DosResult::AccessDenied:
      return Err::PathFileAccessError;
    // TooManyOpenFiles ends up here too, whereas opening for writing and creating turn it into
    // TooManyFiles.
    default:
      return Err::FileNotFound;
  }
}

Err OpeningForWritingError(DosResult result) {
  if (const auto common = CommonError(result)) return *common;
  switch (result) {
    case DosResult::PathNotFound:
      return Err::PathNotFound;
    case DosResult::TooManyOpenFiles:
      return Err::TooManyFiles;
    // AccessDenied needs no case, since this fallback already gives the error that reading spells
    // out.
    default:
      return Err::PathFileAccessError;
  }
}

Err CreatingError(DosResult result) {
  if (const auto common = CommonError(result)) return *common;
  switch (result) {
    case DosResult::PathNotFound:
      return Err::PathNotFound;
    case DosResult::NoFreeDirectoryEntry:
    case DosResult::TooManyOpenFiles:
    case DosResult::DiskFull:
      return Err::TooManyFiles;
    default:
      return Err::PathFileAccessError;
  }
}

Err ReadingError(DosResult result) {
  if (const auto common = CommonError(result)) return *common;
  return Err::PathFileAccessError;
}

Err WritingError(DosResult result) {
  if (const auto common = CommonError(result)) return *common;
  // DiskFull cannot move into CommonError, because CreatingError maps the same result to
  // TooManyFiles.
  if (result == DosResult::DiskFull) return Err::DiskFull;
  return Err::PathFileAccessError;
}

}  // namespace quorvel::rt
