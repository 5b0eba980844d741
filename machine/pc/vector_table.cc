/*
 * Ties far addresses to callables in a map keyed by linear address, so different segment:offset
 * pairs that meet at one linear address share a handler. LookUp remembers in reached_ what a
 * vector leads to; changes to the map empty that cache first, since its raw pointers do not own
 * the handlers.
 */
#include "machine/pc/vector_table.h"

#include <iomanip>

namespace quorvel::machine::pc {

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
  // Retired first, because assigning over the entry would destroy a handler that may be running.
  Retire(at.Linear());
  handlers_[at.Linear()] = std::make_unique<const InterruptHandler>(std::move(handler));
}

FarAddress VectorTable::AddHandler(InterruptHandler handler) {
  // From an empty registry the results run 5000:0000, 5000:0010 and so on; linear addresses
  // already taken are skipped.
  FarAddress at{kProgramCodeSegment, next_program_offset_};
  while (handlers_.contains(at.Linear())) at.offset += kHandlerSpacing;
  next_program_offset_ = static_cast<uint16_t>(at.offset + kHandlerSpacing);
  reached_.fill(nullptr);
  handlers_[at.Linear()] = std::make_unique<const InterruptHandler>(std::move(handler));
  return at;
}

void VectorTable::RemoveHandler(FarAddress at) { Retire(at.Linear()); }

void VectorTable::Retire(uint32_t linear) {
  reached_.fill(nullptr);
  const auto it = handlers_.find(linear);
  if (it == handlers_.end()) return;
  // A second owner, so a handler that removes or replaces itself does not destroy the
  // callable that is running.
  if (dispatch_depth_ > 0) retired_.push_back(std::move(it->second));
  handlers_.erase(it);
}

const InterruptHandler* VectorTable::LookUp(uint8_t vector) {
  const auto it = handlers_.find(vectors_[vector].Linear());
  if (it == handlers_.end()) return nullptr;
  // Only hits are remembered; a miss is searched again at the next dispatch.
  reached_[vector] = it->second.get();
  return reached_[vector];
}


}  // namespace quorvel::machine::pc
