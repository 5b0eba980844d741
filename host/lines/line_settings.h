// The machine's wiring of its serial ports, read from the settings QUORVEL_COM1 ..
// QUORVEL_COM4 (like a firmware setup screen: this is the machine, not the door's own
// configuration). The settings arrive through a lookup function, so nothing here reads
// the process environment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/lines/host_endpoint.h"
#include "machine/pc/serial_ports.h"

namespace quorvel::host::lines {

// What is wired to one serial port.
enum class LineBinding : uint8_t {
  NoUart,  // no UART at the port: its registers read FFh
  Local,   // a UART whose line is a LocalLine (carrier present, nothing arrives)
  Host,    // a UART whose line is the host endpoint in LineSettings::endpoints
};

struct LineSettings {
  std::array<LineBinding, machine::pc::kSerialPortCount> ports{};  // index 0 is COM1
  // The endpoint of each port bound to one (LineBinding::Host), nothing for the others.
  std::array<std::optional<HostEndpoint>, machine::pc::kSerialPortCount> endpoints{};
  // The reason of each port other than the door's whose setting could not be read, as
  // LineSettingsError words it; that port has no UART.
  std::array<std::optional<std::string>, machine::pc::kSerialPortCount> refused{};
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The setting of the door's port could not be read: a one-line message naming the variable
// and the accepted forms, for the start-up failure report.
struct LineSettingsError {
  std::string message;
};

// Gives the value of a named setting, or nothing when it is not set.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

// "QUORVEL_COM1" .. "QUORVEL_COM4".
std::string LineSettingName(int port_number);

// Reads the four settings. Unset, empty or "none" means no UART; "local" a LocalLine
// (both ASCII case-insensitive); the host endpoint forms of ParseHostEndpoint a host
// endpoint. Standard input and output, and an inherited descriptor, can be bound to one
// port only: the door's port `door_port` (1 to 4, the port its command line names; 0 for
// none) keeps it, otherwise the lowest port. Only the door's port decides the run: its
// setting, when it is anything else, gives the error and no settings at all; another
// port's such setting is a reason in `refused`, and that port has no UART.
std::variant<LineSettings, LineSettingsError> ReadLineSettings(const SettingLookup& lookup, int door_port);

}  // namespace quorvel::host::lines
