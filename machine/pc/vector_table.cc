#include "machine/pc/vector_table.h"

#include <iomanip>

namespace quorvel::machine {

std::ostream& operator<<(std::ostream& out, const FarAddress& address) {
  const std::ios_base::fmtflags flags = out.flags();
  const char fill = out.fill();
  out << std::uppercase << std::hex << std::setfill('0') << std::setw(4) << address.segment
      << ':' << std::setw(4) << address.offset;
  out.flags(flags);
  out.fill(fill);
  return out;
}

void VectorTable::PlaceHandler(FarAddress at, InterruptHandler handler) {
  handlers_[at.Linear()] = std::make_shared<const InterruptHandler>(std::move(handler));
}

FarAddress VectorTable::AddHandler(InterruptHandler handler) {
  FarAddress at{kProgramCodeSegment, next_program_offset_};
  while (handlers_.contains(at.Linear())) at.offset += kHandlerSpacing;
  next_program_offset_ = static_cast<uint16_t>(at.offset + kHandlerSpacing);
  handlers_[at.Linear()] = std::make_shared<const InterruptHandler>(std::move(handler));
  return at;
}

void VectorTable::RemoveHandler(FarAddress at) { handlers_.erase(at.Linear()); }

bool VectorTable::Dispatch(uint8_t vector) {
  const auto it = handlers_.find(vectors_[vector].Linear());
  if (it == handlers_.end() || !*it->second) return false;
  // A second owner, so a handler that removes or replaces itself does not destroy the
  // callable that is running.
  const std::shared_ptr<const InterruptHandler> handler = it->second;
  (*handler)();
  return true;
}

}  // namespace quorvel::machine
