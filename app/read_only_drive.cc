#include "app/read_only_drive.h"

namespace quorvel::app {

machine::DosOpened ReadOnlyDrive::Open(std::string_view path, machine::DosAccess access) {
  if (access != machine::DosAccess::ReadOnly) return {machine::DosResult::WriteProtected, 0};
  return drive_.Open(path, access);
}

machine::DosOpened ReadOnlyDrive::Create(std::string_view /*path*/) {
  return {machine::DosResult::WriteProtected, 0};
}

machine::DosTransferred ReadOnlyDrive::Write(machine::DosHandle /*handle*/,
                                             std::span<const uint8_t> /*bytes*/) {
  return {machine::DosResult::WriteProtected, 0};
}

}  // namespace quorvel::app
