/*
 * Maintains the page table that the bus's inline Read and Write look ports up in, and records and
 * prints accesses. Map appends to the mapping list and enters the range over what is there; Unmap
 * filters the list and replays it. Pages given their own storage keep it, even once emptied.
 */
#include "machine/pc/io_bus.h"

#include <algorithm>
#include <iomanip>

namespace quorvel::machine::pc {

std::ostream& operator<<(std::ostream& out, const BusAccess& access) {
  // Hex, uppercase and fill stay set on a stream, so the caller's settings are saved and put back.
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

// Never written: Enter gives a page its own storage before it maps a port there.
IoBus::Page IoBus::empty_page_{};

IoBus::IoBus() { pages_.fill(&empty_page_); }

void IoBus::Map(uint16_t first, uint16_t count, IoDevice& device) {
  // The end is 32-bit because a range that includes port FFFFh ends at 10000h, which 16 bits would
  // wrap to 0.
  mappings_.push_back(Mapping{first, static_cast<uint32_t>(first) + count, &device});
  Enter(mappings_.back());
}

void IoBus::Unmap(const IoDevice& device) {
  std::erase_if(mappings_, [&](const Mapping& m) { return m.device == &device; });
  // Rebuilt from the remaining mappings in order, so earlier ones show through again.
  for (const std::unique_ptr<Page>& page : owned_pages_) page->fill(Slot{});
  for (const Mapping& mapping : mappings_) Enter(mapping);
}

void IoBus::Enter(const Mapping& mapping) {
  for (uint32_t port = mapping.first; port < mapping.end; ++port) {
    // A reference, so the new page lands in the table itself. Port 2F9h is page 2, slot F9h.
    Page*& page = pages_[port >> kPageBits];
    if (page == &empty_page_) {
      owned_pages_.push_back(std::make_unique<Page>());
      page = owned_pages_.back().get();
    }
    (*page)[port & (kPageSize - 1)] = Slot{mapping.device, mapping.first};
  }
}

void IoBus::Record(BusAccess access) { trace_.push_back(access); }

}  // namespace quorvel::machine::pc
