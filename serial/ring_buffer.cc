/*
 * Empties a ring through its references; stored bytes stay in place.
 */
#include "serial/ring_buffer.h"

namespace quorvel::serial {

void RingView::Flush() {
  head_ = 0;
  tail_ = 0;
  count_ = 0;
}

}  // namespace quorvel::serial
