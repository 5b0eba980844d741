#include "machine/pc/io_bus.h"

#include <algorithm>
#include <iomanip>

namespace quorvel::machine {

std::ostream& operator<<(std::ostream& out, const BusAccess& access) {
  const std::ios_base::fmtflags flags = out.flags();
  const char fill = out.fill();
  out << std::uppercase << std::hex << std::setfill('0');
  if (access.kind == BusAccess::Kind::Read) {
    out << "in " << std::setw(4) << access.port << "h -> " << std::setw(2)
        << static_cast<int>(access.value) << "h";
  } else {
    out << "out " << std::setw(4) << access.port << "h <- " << std::setw(2)
        << static_cast<int>(access.value) << "h";
  }
  out.flags(flags);
  out.fill(fill);
  return out;
}

void IoBus::Map(uint16_t first, uint16_t count, IoDevice& device) {
  mappings_.push_back(Mapping{first, static_cast<uint32_t>(first) + count, &device});
}

void IoBus::Unmap(const IoDevice& device) {
  std::erase_if(mappings_, [&](const Mapping& m) { return m.device == &device; });
}

const IoBus::Mapping* IoBus::Find(uint16_t port) const {
  for (auto it = mappings_.rbegin(); it != mappings_.rend(); ++it) {
    if (port >= it->first && port < it->end) return &*it;
  }
  return nullptr;
}

void IoBus::Record(BusAccess access) {
  if (tracing_) trace_.push_back(access);
}

uint8_t IoBus::Read(uint16_t port) {
  const Mapping* mapping = Find(port);
  const uint8_t value = mapping != nullptr
                            ? mapping->device->Read(static_cast<uint16_t>(port - mapping->first))
                            : kOpenBusValue;
  Record(BusAccess::In(port, value));
  if (after_access_) after_access_();
  return value;
}

void IoBus::Write(uint16_t port, uint8_t value) {
  // Recorded before the device acts, so a device that causes further accesses (through
  // the interrupt delivery that follows) shows them after this one.
  Record(BusAccess::Out(port, value));
  if (const Mapping* mapping = Find(port)) {
    mapping->device->Write(static_cast<uint16_t>(port - mapping->first), value);
  }
  if (after_access_) after_access_();
}

}  // namespace quorvel::machine
