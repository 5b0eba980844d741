// The 256 interrupt vectors of real mode: each holds the far address (segment:offset) of
// the code that handles it. Code is not executed here, so a small registry ties a far
// address to a C++ callable; dispatching a vector calls what lives at its address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace quorvel::machine::pc {

struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t Linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
  friend constexpr bool operator==(const FarAddress&, const FarAddress&) = default;
};

// "F000:0100"
std::ostream& operator<<(std::ostream& out, const FarAddress& address);

using InterruptHandler = std::function<void()>;

class VectorTable {
 public:
  static constexpr int kVectorCount = 256;
  // Handlers added by the program get addresses in a code area of their own, one
  // paragraph apart, so no two share an address.
  static constexpr uint16_t kProgramCodeSegment = 0x5000;
  static constexpr uint16_t kHandlerSpacing = 0x10;

  // The vector's handler address (DOS function 35h). Every vector reads 0000:0000 until set.
  FarAddress Get(uint8_t vector) const { return vectors_[vector]; }
  // Points the vector at `handler` (DOS function 25h).
  void Set(uint8_t vector, FarAddress handler) {
    vectors_[vector] = handler;
    reached_[vector] = nullptr;
  }

  // Places `handler` at a fixed address (the firmware's code). Replaces what was there.
  void PlaceHandler(FarAddress at, InterruptHandler handler);
  // Gives `handler` a fresh address in the program's code area and returns it.
  FarAddress AddHandler(InterruptHandler handler);
  // Removes the code at `at`; a vector still pointing there then reaches nothing.
  void RemoveHandler(FarAddress at);

  // Calls the handler the vector points at. False, with nothing called, when no code lives
  // at that address (the processor would run whatever memory holds there). A handler
  // that removes or replaces itself (or another running one) while it runs stays alive
  // until the outermost dispatch returns.
  // Inline: every interrupt passes here.
  bool Dispatch(uint8_t vector) {
    const InterruptHandler* handler = Reach(vector);
    if (handler == nullptr || !*handler) return false;
    ++dispatch_depth_;
    try {
      (*handler)();
    } catch (...) {
      EndDispatch();
      throw;
    }
    EndDispatch();
    return true;
  }

 private:
  // The handler the vector leads to: remembered from the last dispatch (inline, as for
  // every interrupt but the first), else looked up.
  const InterruptHandler* Reach(uint8_t vector) {
    if (const InterruptHandler* known = reached_[vector]) return known;
    return LookUp(vector);
  }
  // Finds the handler at the vector's address and remembers it; nullptr when none.
  const InterruptHandler* LookUp(uint8_t vector);
  // The end of a dispatch, also on the way out of a handler that throws: the outermost
  // one's end destroys the handlers retired meanwhile. A counter and a catch rather than
  // a guard object: a guard is an object on the stack, and the hardened build then checks
  // the stack's canary on every interrupt.
  void EndDispatch() {
    if (--dispatch_depth_ == 0) retired_.clear();
  }
  // Takes the handler at `linear` out of the registry; kept alive while a dispatch runs.
  void Retire(uint32_t linear);

  std::array<FarAddress, kVectorCount> vectors_{};
  // By linear address. Each handler has storage of its own, so its address stays put
  // while the registry changes.
  std::map<uint32_t, std::unique_ptr<const InterruptHandler>> handlers_;
  // Per vector, the handler its address led to at the last dispatch, or nullptr when not
  // known: cleared for a vector by Set and for all by any change of the handlers, so an
  // interrupt costs no search of the registry.
  std::array<const InterruptHandler*, kVectorCount> reached_{};
  // Handlers removed or replaced during a dispatch, destroyed when it ends.
  std::vector<std::unique_ptr<const InterruptHandler>> retired_;
  int dispatch_depth_ = 0;
  uint16_t next_program_offset_ = 0;
};

}  // namespace quorvel::machine::pc
