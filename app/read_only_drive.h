// A DOS drive that refuses every way of writing: the board check reads a board through
// it, so no path of the door's file code it uses can change a file.
#pragma once

#include "machine/dos/dos_drive.h"

namespace quorvel::app {

class ReadOnlyDrive final : public machine::dos::DosDrive {
 public:
  // `drive` must outlive this one.
  explicit ReadOnlyDrive(machine::dos::DosDrive& drive) : drive_(drive) {}

  char CurrentDrive() const override { return drive_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(char drive) const override {
    return drive_.CurrentDirectory(drive);
  }
  // Opening for writing is refused as write protected; reading goes through.
  machine::dos::DosOpened Open(std::string_view path, machine::dos::DosAccess access) override;
  machine::dos::DosOpened Create(std::string_view path) override;
  machine::dos::DosTransferred Read(machine::dos::DosHandle handle, std::span<uint8_t> into) override {
    return drive_.Read(handle, into);
  }
  machine::dos::DosTransferred Write(machine::dos::DosHandle handle, std::span<const uint8_t> bytes) override;
  machine::dos::DosResult Close(machine::dos::DosHandle handle) override { return drive_.Close(handle); }

 private:
  machine::dos::DosDrive& drive_;
};

}  // namespace quorvel::app
