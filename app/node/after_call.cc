#include "app/node/after_call.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "door/configuration.h"
#include "door/door_rules.h"
#include "door/door_texts.h"
#include "door/raising_sites.h"
#include "host/host_drive.h"
#include "runtime/file_channels.h"

namespace quorvel::app::node {
namespace {

constexpr int kChannel = door::kDoorChannel;

// The after-call command as the door reads it on `drive`.
rt::Text AfterCallCommand(machine::dos::DosDrive& drive) {
  rt::FileChannels files(drive);
  door::ConfigLines config;
  try {
    door::ReadConfiguration(files, kChannel, config);
  } catch (const rt::RuntimeError&) {
    // The door goes on to its start-up recovery with what it read, and the after-call
    // command is read last.
  }
  return door::AfterCallLine(config);
}

}  // namespace

std::optional<std::string> WriteAfterCallHandOff(int node_directory) {
  const std::unique_ptr<host::HostDrive> drive = host::HostDrive::RootedAt(node_directory);
  if (!drive) return std::string("cannot reach the node directory: ") + std::strerror(errno);
  const rt::Text command = AfterCallCommand(*drive);
  rt::FileChannels files(*drive);
  try {
    door::WriteAfterCallFile(files, kChannel, door::AfterCallFileName(door::KeyAction::AfterCall), command,
                             door::NothingBetween, door::NothingBetween);
  } catch (const rt::RuntimeError& error) {
    return "cannot write the after-call command into CORREO.BAT: error " + std::to_string(error.number) + " (" +
           std::string(rt::ErrorMessage(error.number)) + ")";
  }
  return std::nullopt;
}

}  // namespace quorvel::app::node
