// A program's exit statuses as one table: each status beside the words --help and the
// manual give it, in the order of their numbers, so a status's words are the table's entry
// at its number. The runner's (app/node/node_status.h) and the gateway's
// (app/gate/gate_status.h) are such tables.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel::app {

template <typename Status>
struct StatusMeaning {
  Status status;
  std::string_view meaning;
};

// Whether `table` lists every status once, in the order of their numbers from 0: checked
// where each table is written, so a status added out of place fails the build.
template <typename Status, std::size_t N>
constexpr bool EveryStatusInOrder(const std::array<StatusMeaning<Status>, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].status) != i) return false;
  }
  return true;
}

}  // namespace quorvel::app
