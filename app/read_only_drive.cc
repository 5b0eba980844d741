/*
 * Forwards reads, closes and read-only opens to the wrapped drive, and answers other opens,
 * creates and writes itself with WriteProtected, so those do not reach the wrapped drive.
 */
#include "app/read_only_drive.h"

namespace quorvel::app {

machine::dos::DosOpened ReadOnlyDrive::Open(std::string_view path, machine::dos::DosAccess access) {
  // Tested against ReadOnly alone, so any other access mode is refused.
  if (access != machine::dos::DosAccess::ReadOnly) return {machine::dos::DosResult::WriteProtected, 0};
  return drive_.Open(path, access);
}

machine::dos::DosOpened ReadOnlyDrive::Create(std::string_view /*path*/) {
  return {machine::dos::DosResult::WriteProtected, 0};
}

machine::dos::DosTransferred ReadOnlyDrive::Write(machine::dos::DosHandle /*handle*/,
                                             std::span<const uint8_t> /*bytes*/) {
  return {machine::dos::DosResult::WriteProtected, 0};
}

}  // namespace quorvel::app
